// How the commands report what the archive reader returns.
#pragma once

#include "pak/reader.h"

// Ends the run when the reader had to stop: code 7 for a read error, 3 when
// memory ran out.
void stop_run_if(ReaderStop stop);

// Ends the run on a stop; prints the line of an archive that is not
// recognized. True when the archive was recognized.
bool report_recognition(Recognition recognition, const char* archive_path);
