// A display program built by the end-to-end test against the installed
// header and library only. Usage: installed_client HOST PORT
// Prints "open N", then "strike C1 C2" for the first strike, then "closed".
#include <zephrin.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // Every export, so that loading the program binds them all.
  const void* exports[] = {
      reinterpret_cast<const void*>(&Zephrin_SetOrvanDetectorAddress), reinterpret_cast<const void*>(&Zephrin_OpenPciCard),
      reinterpret_cast<const void*>(&Zephrin_ClosePciCard),             reinterpret_cast<const void*>(&Zephrin_StrikeReady),
      reinterpret_cast<const void*>(&Zephrin_GetBoardData),             reinterpret_cast<const void*>(&Zephrin_ForceTrigger),
      reinterpret_cast<const void*>(&Zephrin_RestartBoard),             reinterpret_cast<const void*>(&Zephrin_SetSquelch),
      reinterpret_cast<const void*>(&Zephrin_SpeakerOpen),              reinterpret_cast<const void*>(&Zephrin_SpeakerToneOn),
      reinterpret_cast<const void*>(&Zephrin_SpeakerToneOff)};
  for (const void* address : exports) {
    if (address == nullptr) return 3;
  }
  std::string host = argv[1];
  Zephrin_SetOrvanDetectorAddress(host.data(), std::atoi(argv[2]));
  const int opened = Zephrin_OpenPciCard();
  std::printf("open %d\n", opened);
  std::fflush(stdout);
  if (opened == 0) return 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Zephrin_StrikeReady() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (Zephrin_StrikeReady()) {
    static Zephrin_BoardData board;
    Zephrin_GetBoardData(&board);
    Zephrin_RestartBoard();
    std::printf("strike %d %d\n", board.Channel1[0], board.Channel2[0]);
  }
  Zephrin_ClosePciCard();
  std::printf("closed\n");
  return 0;
}
