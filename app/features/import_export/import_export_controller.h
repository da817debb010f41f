#pragma once

#include "interchange/import_file.h"
#include "screen_kit/screen_controller.h"
#include "usecases/import_plan.h"
#include "usecases/import_runner.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <QCoroTask>

namespace kepto {

// Rows of two lines (a title and a detail): the preview's collections, the skipped links, the report.
class TextRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { TitleRole = Qt::UserRole + 1, DetailRole };
    struct Row {
        QString title;
        QString detail;
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    void reset(QList<Row> rows);

signals:
    void countChanged();

private:
    QList<Row> m_rows;
};

// "가져오기 및 내보내기": pick a file, look over what it will do, follow its progress, read its report;
// or write everything out to a file.
class ImportExportController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    // A file to open at once (a file dropped on the window), as a local path or a file URL.
    Q_PROPERTY(QString file READ file WRITE setFile NOTIFY fileChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // Preview.
    Q_PROPERTY(QString formatName READ formatName NOTIFY previewChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY previewChanged)
    Q_PROPERTY(int duplicateCount READ duplicateCount NOTIFY previewChanged)
    Q_PROPERTY(bool keepDuplicates READ keepDuplicates WRITE setKeepDuplicates NOTIFY previewChanged)
    Q_PROPERTY(kepto::TextRowsModel* targets READ targets CONSTANT)
    // The first hundred skipped links; all of them are counted.
    Q_PROPERTY(kepto::TextRowsModel* skipped READ skipped CONSTANT)
    Q_PROPERTY(int skippedCount READ skippedCount NOTIFY previewChanged)
    // Progress and report.
    Q_PROPERTY(kepto::ImportRunner* runner READ runner NOTIFY servicesChanged)
    Q_PROPERTY(QString reportSummary READ reportSummary NOTIFY stateChanged)
    // The first hundred failed links (the saved report has all); all of them are counted.
    Q_PROPERTY(kepto::TextRowsModel* failures READ failures CONSTANT)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY stateChanged)
    // Export.
    Q_PROPERTY(int exportFormat READ exportFormat WRITE setExportFormat NOTIFY exportChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportChanged)
    Q_PROPERTY(QString exportStatus READ exportStatus NOTIFY exportChanged)

public:
    enum class State { Idle, Reading, Preview, Running, Report };
    Q_ENUM(State)

    explicit ImportExportController(QObject* parent = nullptr);

    QString file() const { return m_file; }
    void setFile(const QString& file);
    State state() const { return m_state; }
    QString errorText() const { return m_error; }
    QString formatName() const;
    QString summary() const;
    int duplicateCount() const { return int(m_plan.duplicates().size()); }
    bool keepDuplicates() const { return m_plan.keepDuplicates(); }
    void setKeepDuplicates(bool keep);
    TextRowsModel* targets() { return &m_targets; }
    TextRowsModel* skipped() { return &m_skipped; }
    int skippedCount() const { return m_skippedCount; }
    int failedCount() const { return m_failedCount; }
    TextRowsModel* failures() { return &m_failures; }
    ImportRunner* runner() const;
    QString reportSummary() const { return m_reportSummary; }
    int exportFormat() const { return m_exportFormat; }
    void setExportFormat(int format);
    bool exporting() const { return m_exporting; }
    QString exportStatus() const { return m_exportStatus; }

    Q_INVOKABLE void chooseFile() { chooseFileAndWait(); }
    Q_INVOKABLE void openFile(const QString& pathOrUrl) { openFileAndWait(pathOrUrl); }
    Q_INVOKABLE void renameTarget(int row) { renameTargetAndWait(row); }
    Q_INVOKABLE void startImport() { startImportAndWait(); }
    Q_INVOKABLE void discardPreview();
    Q_INVOKABLE void cancelImport();
    Q_INVOKABLE void saveReport() { saveReportAndWait(); }
    Q_INVOKABLE void closeReport();
    Q_INVOKABLE void exportNow() { exportNowAndWait(); }

    // Never throw; complete when the step has ended.
    QCoro::Task<> chooseFileAndWait();
    QCoro::Task<> openFileAndWait(QString pathOrUrl);
    QCoro::Task<> renameTargetAndWait(int row);
    QCoro::Task<> startImportAndWait();
    QCoro::Task<> saveReportAndWait();
    QCoro::Task<> exportNowAndWait();

signals:
    void fileChanged();
    void stateChanged();
    void previewChanged();
    void exportChanged();

protected:
    void start() override;

private:
    void setState(State state, QString error = {});
    void refreshPreview();
    void showReport();
    void notice(const QString& text);

    QString m_file;
    State m_state = State::Idle;
    QString m_error;
    QString m_source;
    interchange::ImportFile m_importFile;
    ImportPlan m_plan;
    TextRowsModel m_targets;
    TextRowsModel m_skipped;
    TextRowsModel m_failures;
    QString m_reportSummary;
    int m_skippedCount = 0;
    int m_failedCount = 0;
    int m_exportFormat = 0;
    bool m_exporting = false;
    QString m_exportStatus;
    QMetaObject::Connection m_runnerFinished;
};

}  // namespace kepto
