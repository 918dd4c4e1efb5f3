// Before an update writes anything: the paths, the temporary archive and the
// old archive.
#pragma once

#include <optional>

#include "pak/reader.h"
#include "platform/owned_handles.h"
#include "update/update_job.h"

// Derives the archive's and the temporary archive's paths, creates the
// temporary archive, opens the old archive into `old_file` and recognizes it
// when there is one. Returns the old archive's reader (which reads
// `old_file`), or nothing when there is no old archive.
std::optional<ArchiveReader> prepare_update(NewArchive& archive, platform::OwnedFile& old_file);
