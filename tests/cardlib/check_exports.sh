#!/bin/sh
# The library exports exactly its eleven functions, with the declared types.
set -eu
library="$1"
expected='Zephrin_ClosePciCard()
Zephrin_ForceTrigger()
Zephrin_GetBoardData(Zephrin_BoardData*)
Zephrin_OpenPciCard()
Zephrin_RestartBoard()
Zephrin_SetOrvanDetectorAddress(char*, int)
Zephrin_SetSquelch(char)
Zephrin_SpeakerOpen()
Zephrin_SpeakerToneOff()
Zephrin_SpeakerToneOn(unsigned long)
Zephrin_StrikeReady()'
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | c++filt | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ"
  echo "expected:"; echo "$expected"
  echo "actual:"; echo "$actual"
  exit 1
fi
echo "$actual"
