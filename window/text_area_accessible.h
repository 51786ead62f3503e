#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace window {

// What screen readers see of a TextArea: its text, caret and selection, and edits through the
// text and editable-text interfaces. Installed with QAccessible::installFactory.
QAccessibleInterface* text_area_accessible(const QString& class_name, QObject* object);

}  // namespace window
