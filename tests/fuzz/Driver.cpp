// Runs a fuzz target's entry point once on every file named on the command line, and on every
// file of every folder named (in name order): the GCC build replays the seed corpora and the
// regression cases through it as plain tests. A property that fails aborts, which fails the test.
// LLVMFuzzerInitialize (Recinto.cpp) makes the paths absolute first.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> casi;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;  // libFuzzer's options
    fs::path p(argv[i]);
    if (fs::is_directory(p)) {
      std::vector<fs::path> dentro;
      for (const auto& v : fs::directory_iterator(p))
        if (v.is_regular_file()) dentro.push_back(v.path());
      std::sort(dentro.begin(), dentro.end());
      casi.insert(casi.end(), dentro.begin(), dentro.end());
    } else if (fs::is_regular_file(p)) {
      casi.push_back(p);
    } else {
      // A target without regression cases has no folder of them (git keeps no empty folder).
      std::fprintf(stderr, "nessun caso in %s\n", argv[i]);
    }
  }
  for (const fs::path& p : casi) {
    std::ifstream f(p, std::ios::binary);
    std::vector<char> byte((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "caso %s (%zu byte)\n", p.c_str(), byte.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(byte.data()), byte.size());
  }
  std::printf("%zu casi eseguiti\n", casi.size());
  return casi.empty() ? 1 : 0;
}
