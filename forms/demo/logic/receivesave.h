#pragma once

#include <QString>
#include <optional>

// How the receive area's text goes into a file.
enum class SaveEncoding { Utf8, CodePage936 };

// Writes the text to the file whole, or leaves the file as it was; the reason in Chinese when
// that fails. Line breaks stay as the area holds them (CR LF).
std::optional<QString> savetext(const QString &path, const QString &text, SaveEncoding encoding);
