// The DOS side of the file manager: until the directory tree and the file
// list are in place, taking a DOS drive leads back to the drive selection.
#include "tx5/shell/screens.h"

int dos_side_entry(ScreenOrigin) { return kScreenEsc; }
