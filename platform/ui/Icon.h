// Icons: the program's icon resources, shown as a window's icon (WM_SETICON), in an icon
// static, or drawn with DrawIcon.
#pragma once

#include "platform/core/Types.h"

namespace plat {

struct IconHandle;
using HICON = IconHandle*;

// The icon resource with that id from the program's resources; the same handle for the
// same id; nullptr when there is none. Icons live as long as the process.
HICON LoadIcon(UINT id);

// The size DrawIcon draws icons at.
inline constexpr int ICON_SIZE = 32;

} // namespace plat
