/*
 * Defines the messages of the statuses from Ok to DataDamaged, indexed by status number.
 * SomethingRefused and NothingSelected have no entry, which is why the table holds eleven texts.
 */
#include "core/exit_codes.h"

const std::array<const char*, 11> message_table = {
    "",
    "\nIncorrect command or switch!\n",
    "\nCouldn't open list file!\n",
    "\nNot enough memory!\n",
    "\nCouldn't found specified Mirvak's PAK-archive!\n",
    "\nCouldn't recognize specified Mirvak's PAK-archive\n",
    "\nCouldn't create temporary file in the specified directory!\n",
    "\nCouldn't read file! Is it blocked?\n",
    "\nCouldn't write file! Not enough space?\n",
    "\nCouldn't update specified Mirvak's PAK-archive! All changes are lost!\n",
    "\nSpecified Mirvak's PAK-archive is corrupted!\n",
};
