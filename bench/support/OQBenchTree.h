#pragma once

#include <QString>

// The benches' tree of 200,000 files in 5,000 folders: documents, pictures, songs, some hidden files and
// one hidden folder in every tenth folder, as sparse files so that it costs no disk space. Made once and
// reused by later runs; delete the folder to make it anew.
class OQBenchTree final {
public:
    static constexpr int TopFolders = 50;
    static constexpr int FoldersPerTopFolder = 100;
    static constexpr int FilesPerFolder = 40;

    // $TMPDIR/oq-tally-bench-tree.
    static QString defaultFolder();
    // Makes the tree in root unless a complete one is there; exits the program when it cannot.
    static void ensure(const QString& root);
};
