#pragma once

#include <functional>

class QMenu;
class QWidget;

namespace contextmenu {

// Gives the widget a context menu that `build` fills each time it opens, starting from the
// widget's standard edit menu when `standard` is set and it has one. For the life of the widget.
void install(QWidget *widget, bool standard, std::function<void(QMenu &menu)> build);

} // namespace contextmenu
