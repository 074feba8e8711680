#pragma once

#include "helper/OQHelperMessages.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>

// Bytes of the helper's exchange as a client would write them, and the folder the recording stand-in of
// the service manager writes into (the helper's working folder).
namespace OQHelperToolTestSupport {

QByteArray lengthPrefixed(const QByteArray& payload);
QByteArray lengthOnly(std::uint32_t length);
QByteArray authorizationForm();
// The XML of a property list node.
QByteArray xml(plist_t node);
// A whole request frame: authorization form, length, the dictionary's XML.
QByteArray requestFrame(plist_t dictionary);
// A dictionary of string entries; a null value leaves the key out.
OQPlist dictionary(std::initializer_list<std::pair<const char*, const char*>> entries);

// What the stand-in recorded in `folder`: one argument a line, and its environment.
QString recordedArguments(const QTemporaryDir& folder);
QString recordedEnvironment(const QTemporaryDir& folder);
bool serviceManagerRan(const QTemporaryDir& folder);
void makeServiceManagerFail(const QTemporaryDir& folder, int exitStatus);

}
