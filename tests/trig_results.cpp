// Prints sin(x) and cos(x) of every argument, as "x sin(x) cos(x)" in hexadecimal floating
// point, from the C library's functions that the controllers call. The arguments come at run
// time, so the compiler cannot fold the results.
// Usage: trig_results <x>...   (any form strtod reads, hexadecimal included)
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* end = nullptr;
    errno = 0;
    const double x = std::strtod(argv[i], &end);
    if (end == argv[i] || *end != '\0' || errno != 0) {
      std::fprintf(stderr, "trig_results: not a number: %s\n", argv[i]);
      return 2;
    }
    std::printf("%a %a %a\n", x, std::sin(x), std::cos(x));
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
