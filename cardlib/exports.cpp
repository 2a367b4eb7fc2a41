// The library's eleven exports: each hands its call to the one library instance.
#include <zephrin.h>

#include "cardlib/library.h"

namespace orvan::zephrin {

Library& TheLibrary() {
  // Destroyed when the library is unloaded (or the program ends), which stops the receive thread.
  static Library library(DefaultLibraryParts());
  return library;
}

}  // namespace orvan::zephrin

using orvan::zephrin::TheLibrary;

void Zephrin_SetOrvanDetectorAddress(char* const host, int port) { TheLibrary().SetStationAddress(host, port); }
int Zephrin_OpenPciCard() { return TheLibrary().OpenCard(); }
void Zephrin_ClosePciCard() { TheLibrary().CloseCard(); }
bool Zephrin_StrikeReady() { return TheLibrary().StrikeReady(); }
void Zephrin_GetBoardData(Zephrin_BoardData* board_data) { TheLibrary().GetBoardData(board_data); }
void Zephrin_ForceTrigger() { TheLibrary().ForceTrigger(); }
void Zephrin_RestartBoard() { TheLibrary().RestartBoard(); }
void Zephrin_SetSquelch(char level) { TheLibrary().SetSquelch(level); }
bool Zephrin_SpeakerOpen() { return TheLibrary().SpeakerOpen(); }
void Zephrin_SpeakerToneOn(unsigned long hertz) { TheLibrary().SpeakerToneOn(hertz); }
void Zephrin_SpeakerToneOff() { TheLibrary().SpeakerToneOff(); }
