#pragma once

#include <QByteArray>
#include <QString>

// File names are bytes: the system takes any bytes but '/' and NUL, in no particular encoding.
// A name is shown as UTF-8 where its bytes are UTF-8; every byte that is not part of a valid
// UTF-8 sequence becomes the lone surrogate U+DC80 + byte, which valid UTF-8 never decodes to,
// and NameBytes turns it back into that byte. So NameBytes(NameFromBytes(b)) == b for any b,
// which QFile::encodeName(QFile::decodeName(b)) is not (it replaces such bytes with U+FFFD).
// Every file operation of the readers and writers reaches the system through NameBytes.
QString NameFromBytes(const QByteArray& bytes);
QByteArray NameBytes(const QString& name);
