/* A desktop module that needs a library the system does not have: the executable must say so
 * and that the system must provide it, not that the release needs reinstalling. */
int zanvo_absent_dependency_value(void);

struct Table {
  unsigned long size;
};
static struct Table table = {0};

__attribute__((visibility("default"))) const void* zanvo_desktop_module(void) {
  table.size = (unsigned long)zanvo_absent_dependency_value();
  return &table;
}
