// zephrin: access to the lightning detector card for display programs.
//
// The library finds a running station on its display port (network mode)
// or, when none answers, opens the card itself (local mode); either way the
// calls below behave alike. Calling order:
//   1. optionally Zephrin_SetOrvanDetectorAddress (default "localhost", 9736);
//   2. Zephrin_OpenPciCard once, stop when it returns 0;
//   3. optionally Zephrin_SetSquelch, then Zephrin_RestartBoard;
//   4. poll Zephrin_StrikeReady; when true, Zephrin_GetBoardData, then
//      Zephrin_RestartBoard;
//   5. Zephrin_ForceTrigger to force a capture;
//   6. Zephrin_ClosePciCard at the end.
// The speaker calls are independent of the card: Zephrin_SpeakerOpen once,
// then Zephrin_SpeakerToneOn / Zephrin_SpeakerToneOff as often as wanted.
//
// Make all card calls from one thread.
#ifndef ZEPHRIN_H_
#define ZEPHRIN_H_

#include <stddef.h>

#define ZEPHRIN_API __attribute__((visibility("default")))

// One capture: the marker bit and the two sample channels, 512 samples each,
// the three arrays back to back.
struct Zephrin_BoardData {
  unsigned char Marker[512];  // 0 or 1
  int Channel1[512];          // 0 to 255
  int Channel2[512];          // 0 to 255
};

static_assert(offsetof(Zephrin_BoardData, Marker) == 0, "Marker starts the record");
static_assert(offsetof(Zephrin_BoardData, Channel1) == 512, "Channel1 follows Marker");
static_assert(offsetof(Zephrin_BoardData, Channel2) == 512 + 4 * 512, "Channel2 follows Channel1");
static_assert(sizeof(Zephrin_BoardData) == 512 + 2 * 4 * 512, "no padding");

// Where the station is looked for; takes effect at the next connection
// attempt. A host text longer than 79 characters is cut to 79.
ZEPHRIN_API void Zephrin_SetOrvanDetectorAddress(char* const host, int port);
// 1 when open (network or local mode), 0 when neither a station nor a card answered.
ZEPHRIN_API int Zephrin_OpenPciCard();
ZEPHRIN_API void Zephrin_ClosePciCard();
// True while a capture waits; never consumes it.
ZEPHRIN_API bool Zephrin_StrikeReady();
// Fills the caller's record with the oldest waiting capture.
ZEPHRIN_API void Zephrin_GetBoardData(Zephrin_BoardData* board_data);
ZEPHRIN_API void Zephrin_ForceTrigger();
// Re-arms the card with the squelch last set (local mode; nothing in network mode).
ZEPHRIN_API void Zephrin_RestartBoard();
ZEPHRIN_API void Zephrin_SetSquelch(char level);
ZEPHRIN_API bool Zephrin_SpeakerOpen();
ZEPHRIN_API void Zephrin_SpeakerToneOn(unsigned long hertz);
ZEPHRIN_API void Zephrin_SpeakerToneOff();

#endif  // ZEPHRIN_H_
