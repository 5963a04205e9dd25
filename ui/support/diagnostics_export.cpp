/*
 * Builds a modeless, parentless folder chooser whose fileSelected handler writes the diagnostics
 * package into the picked folder, reaching the support services only through a weak pointer.
 */
#include "ui/support/diagnostics_export.h"

#include <QDir>
#include <QFileDialog>

#include <filesystem>

#include "support/support_services.h"

namespace zorvik {

QFileDialog* exportDiagnostics(const std::shared_ptr<SupportServices>& services) {
    // A null argument falls back to the shared services; holding them weakly lets the open chooser
    // outlive them without keeping them alive.
    std::weak_ptr<SupportServices> weak = services ? services : SupportServices::shared();
    auto* chooser = new QFileDialog(nullptr, QStringLiteral("Export Diagnostics"), QDir::homePath());
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
    chooser->setModal(false);
    QObject::connect(chooser, &QFileDialog::fileSelected, [weak](const QString& folder) {
        const auto target = weak.lock();
        if (!target || folder.isEmpty()) return;
        // For a chosen folder "/home/u", the package goes to "/home/u" joined with
        // kDiagnosticsPackageName.
        target->writeDiagnosticsPackage(std::filesystem::path(folder.toStdString()) / kDiagnosticsPackageName);
    });
    chooser->show();
    chooser->raise();
    chooser->activateWindow();
    return chooser;
}

}  // namespace zorvik
