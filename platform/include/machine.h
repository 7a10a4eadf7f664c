// The machine that skyvox, tunegate and clipshow share, whole: one screen
// with its video memory and colour registers, text at a cursor, one keyboard
// buffer, one mouse driver, one clock with the beep, files, the programs of
// the run and the random generator.  A program includes the headers of the
// concerns it uses; this one is for a tool that wants them all.
#pragma once

#include "clock.h"
#include "files.h"
#include "input.h"
#include "programs.h"
#include "random.h"
#include "screen.h"
#include "text.h"
