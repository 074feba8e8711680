# The Qt headers nearly every source includes, compiled once per target: on a 2-core machine they
# are most of the build's time.
set(OQ_CORE_PCH <QString> <QStringList> <QVariant> <QVariantMap> <QList> <QDateTime> <QDir> <QFileInfo> <QObject>
    <QCoreApplication> <QDBusConnection> <memory> <functional> <optional>)
set(OQ_WIDGETS_PCH ${OQ_CORE_PCH} <QApplication> <QWidget> <QPainter> <QLabel> <QPushButton> <QLayout> <QTimer>)

function(oq_precompile_core_headers target)
  target_precompile_headers(${target} PRIVATE ${OQ_CORE_PCH})
endfunction()

function(oq_precompile_widgets_headers target)
  target_precompile_headers(${target} PRIVATE ${OQ_WIDGETS_PCH})
endfunction()
