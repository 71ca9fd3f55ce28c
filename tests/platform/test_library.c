/* A tiny shared library for the loader test. */
int tr_test_library_twice(int x) { return 2 * x; }
