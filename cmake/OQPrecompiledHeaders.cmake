# The Qt headers nearly every source includes: on a 2-core machine they are most of the build's time.
# Each set is compiled once, by the first library that needs it (platformcore, platform, the tests'
# main), and every other target reuses it: all targets share the flags a precompiled header depends on.
set(OQ_CORE_PCH <QString> <QStringList> <QVariant> <QVariantMap> <QList> <QDateTime> <QDir> <QFileInfo> <QObject>
    <QCoreApplication> <QDBusConnection> <memory> <functional> <optional>)
set(OQ_WIDGETS_PCH ${OQ_CORE_PCH} <QApplication> <QWidget> <QPainter> <QLabel> <QPushButton> <QLayout> <QTimer>)
set(OQ_TESTS_PCH ${OQ_WIDGETS_PCH} <gtest/gtest.h>)

function(oq_precompile_core_headers target)
  target_precompile_headers(${target} REUSE_FROM platformcore)
endfunction()

function(oq_precompile_widgets_headers target)
  target_precompile_headers(${target} REUSE_FROM platform)
endfunction()
