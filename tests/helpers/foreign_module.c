/* A desktop module of another build: its entry answers with a table of another size. */
struct Table {
  unsigned long size;
};
static const struct Table table = {1};

__attribute__((visibility("default"))) const void* zanvo_desktop_module(void) { return &table; }
