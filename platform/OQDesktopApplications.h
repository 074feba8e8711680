#pragma once

#include <QString>

// Installed applications, as the freedesktop desktop entries (".desktop" files in the "applications"
// folders of the XDG data folders) describe them. The entry file stands for the application: its path
// is the application's path, and its Icon= the application's icon.
class OQDesktopApplications final {
public:
    OQDesktopApplications() = delete;

    // The entry file of the application whose desktop id (with or without ".desktop", "vendor-app" for
    // "vendor/app.desktop") is the given text or, failing that, whose Name= is it, compared without case.
    // Entries of earlier data folders hide those of later ones with the same id; Hidden=true entries and
    // entries that are not applications are not found. Empty when nothing matches.
    static QString pathForApplication(const QString& application);

    // The Icon= value of an entry file (a theme icon name or an absolute path); empty when there is none.
    static QString iconOfEntry(const QString& entryPath);
};
