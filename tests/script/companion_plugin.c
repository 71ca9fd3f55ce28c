/* A stand-in companion library for the SYSFUNC tests. Entry 2 (two 32-bit integers) and
   entry 3 (nothing) each append one line to the file named by TR_TEST_COMPANION_LOG:
   "2 A B" and "3". Other ordinals have no routine. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static void log_line(const char* line) {
  const char* path = getenv("TR_TEST_COMPANION_LOG");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "%s\n", line);
  fclose(f);
}

static void entry2(int32_t a, int32_t b) {
  char line[64];
  snprintf(line, sizeof line, "2 %d %d", (int)a, (int)b);
  log_line(line);
}

static void entry3(void) { log_line("3"); }

void* tr_plugin_entry(unsigned ordinal) {
  switch (ordinal) {
    case 2: return (void*)&entry2;
    case 3: return (void*)&entry3;
    default: return NULL;
  }
}
