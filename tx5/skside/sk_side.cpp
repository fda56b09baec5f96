// The SK side of the file manager: until the SK file list is in place,
// every medium is handed to the DOS side.
#include "tx5/shell/screens.h"

int sk_side_entry(ScreenOrigin) { return 2; }
