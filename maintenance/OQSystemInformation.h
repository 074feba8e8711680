#pragma once

#include <QByteArray>
#include <QString>

// Facts about this computer for reports, each as one line of text; a fact that cannot be read is
// "Unknown" ("?" for the processor). Any thread.
class OQSystemInformation final {
public:
    OQSystemInformation() = delete;

    // The distribution's name and version from os-release.
    static QString OSVersion();
    // The kernel's name, release and build.
    static QString kernelVersion();
    // The hardware class and, when the firmware tells it, the model.
    static QString machineType();
    static QString processorType();
    static QString nrOfProcessors();
    static QString physicalMemory();
    static QString locale();
    // The mount points of the file systems on devices, joined by ", ".
    static QString mountedVolumes();

    // The name an os-release file gives: PRETTY_NAME, else NAME and VERSION_ID; empty when it has none.
    static QString osReleaseName(const QByteArray& osRelease);
};
