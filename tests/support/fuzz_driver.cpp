// Runs a fuzz target without libFuzzer: seeded random inputs of random
// lengths, biased towards the bytes that matter to text commands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  std::mt19937 random(12345);
  const std::uint8_t interesting[] = {' ', ' ', '\n', '\r', '\t', 0, ':', '-', '+', '9', 'S', 'Q', 'F', 'T',
                                      'A', 'D', 's', 'q', 'f', 't', 0xFF, 0x80, '.', '1'};
  std::vector<std::uint8_t> input;
  for (long run = 0; run < runs; ++run) {
    input.resize(random() % 300);
    for (auto& byte : input) {
      byte = random() % 3 == 0 ? static_cast<std::uint8_t>(random())
                               : interesting[random() % sizeof interesting];
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  return 0;
}
