// Says which build it is: on its standard output, and into the file named by its argument.
#include <cstdio>

int main(int argc, char** argv) {
  std::puts(PROBE_VERSION);
  if (argc > 1) {
    std::FILE* f = std::fopen(argv[1], "w");
    if (!f) return 1;
    std::fputs(PROBE_VERSION, f);
    std::fclose(f);
  }
  return 0;
}
