#pragma once
// Apart from the shell: the X11 headers' macros (None, Always) clash with its names.
#include <gtk/gtk.h>

namespace orvelin::shell {

// Shows `window` in front, un-minimized, as if the user had asked for it now.
void presentNow(GtkWindow* window);

}  // namespace orvelin::shell
