/* A library that a test module needs and the test then takes away (or truncates), as a
 * system without one of the desktop module's libraries would. */
__attribute__((visibility("default"))) int zanvo_absent_dependency_value(void) { return 7; }
