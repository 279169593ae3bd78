// Names on disk come in any script. The application font falls back, for what its own family
// lacks, to the Noto fonts for Chinese, Japanese and Korean and to the colour emoji font (the
// package recommends both), whatever the platform's font matching would pick on its own.
#pragma once

namespace tarnvik::desktop {

// Adds the fallback families that are installed to the application font; before any widget
// exists.
void addFontFallbacks();

}  // namespace tarnvik::desktop
