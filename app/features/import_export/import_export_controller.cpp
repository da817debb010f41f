/*
 * Takes an import from choosing a file through preview, running and report, and writes exports
 * independently of that state. Opening a file reads it and builds a plan; edits in the preview
 * change the plan and rebuild the lists; starting moves both into the runner, and its finished
 * signal or an exception leads to the report. The runner belongs to the shared services and may
 * already be busy when the screen starts, in which case the screen joins in at the running state.
 * Dialogs and long calls are awaited through whileAlive, tying the rest of each coroutine to this
 * object.
 */
#include "features/import_export/import_export_controller.h"

#include "core/errors.h"
#include "core/guarded.h"
#include "screen_kit/dialogs.h"
#include "usecases/export_runner.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QUrl>

namespace kepto {

int TextRowsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TextRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case TitleRole:
        return row.title;
    case DetailRole:
        return row.detail;
    }
    return {};
}

QHash<int, QByteArray> TextRowsModel::roleNames() const
{
    return {{TitleRole, "title"}, {DetailRole, "detail"}};
}

void TextRowsModel::reset(QList<Row> rows)
{
    // Compared before the rows are replaced, but signalled after the reset ends, so listeners read
    // the new count. Swapping 5 rows for 5 others resets the model without countChanged.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

namespace {

// The preview and the report list at most this many skipped or failed links; the saved report has all.
constexpr int kListedRows = 100;

QString number(int value)
{
    // Korean grouping puts a comma at each thousand, so 12345 reads "12,345".
    return QLocale(QLocale::Korean).toString(value);
}

const QStringList kImportFilters = {
    QStringLiteral("가져올 수 있는 파일 (*.html *.htm *.csv *.json *.zip *.txt)"),
    QStringLiteral("모든 파일 (*)"),
};

}  // namespace

ImportExportController::ImportExportController(QObject* parent)
    : ScreenController(parent)
{
}

void ImportExportController::setFile(const QString& file)
{
    if (m_file == file)
        return;
    m_file = file;
    emit fileChanged();
    // Before the start the path is just stored, and start() opens it; afterwards a new path is
    // opened at once.
    if (hasStarted() && !file.isEmpty())
        openFile(file);
}

void ImportExportController::start()
{
    ImportRunner* imports = runner();
    if (imports) {
        // Connected before running() is looked at, so an import already under way can still report
        // its end here. The state check keeps a finished import from replacing a screen that is
        // showing something else.
        m_runnerFinished = connect(imports, &ImportRunner::finished, this, [this] {
            if (m_state == State::Running)
                showReport();
        });
        // With an import under way the screen goes straight to it, and a file set beforehand is
        // not opened.
        if (imports->running()) {
            setState(State::Running);
            return;
        }
    }
    if (!m_file.isEmpty())
        openFile(m_file);
}

ImportRunner* ImportExportController::runner() const
{
    return part(&AppServices::imports);
}

QString ImportExportController::formatName() const
{
    return interchange::formatDisplayName(m_plan.format());
}

QString ImportExportController::summary() const
{
    // Targets left with no links are not counted: counts of 12, 0 and 3 are announced as two
    // collections.
    const int collections = int(std::count_if(m_plan.targets().begin(), m_plan.targets().end(),
                                              [](const ImportTarget& target) { return target.count > 0; }));
    return QStringLiteral("링크 %1개를 컬렉션 %2개에 가져와요").arg(number(m_plan.linkCount()), number(collections));
}

void ImportExportController::setKeepDuplicates(bool keep)
{
    if (keep == m_plan.keepDuplicates())
        return;
    // The choice changes which links the plan brings in, so the target lines, skipped list and
    // skipped count must all be rebuilt.
    m_plan.setKeepDuplicates(keep);
    refreshPreview();
}

void ImportExportController::setExportFormat(int format)
{
    // Keeps the index within the three formats exportNowAndWait maps: 0 for HTML, 1 for JSON, 2
    // for CSV.
    format = std::clamp(format, 0, 2);
    if (format == m_exportFormat)
        return;
    m_exportFormat = format;
    emit exportChanged();
}

void ImportExportController::setState(State state, QString error)
{
    m_state = state;
    m_error = std::move(error);
    emit stateChanged();
}

void ImportExportController::notice(const QString& text)
{
    if (services() && services()->notices())
        services()->notices()->show(text);
}

void ImportExportController::refreshPreview()
{
    QList<TextRowsModel::Row> targets;
    for (const ImportTarget& target : m_plan.targets()) {
        QString detail = target.existingId.isEmpty() ? QStringLiteral("새 컬렉션") : QStringLiteral("기존 컬렉션에 추가");
        detail += QStringLiteral(" · 링크 %1개").arg(number(target.count));
        if (target.duplicates > 0)
            detail += QStringLiteral(" · 중복 %1개").arg(number(target.duplicates));
        targets.append({target.name, detail});
    }
    m_targets.reset(std::move(targets));

    QList<TextRowsModel::Row> skipped;
    // Rows past the cap are dropped, so the order of the loops below decides what is seen: file
    // problems first, then unsavable links, then duplicates.
    auto add = [&skipped](const QString& url, const QString& reason) {
        if (skipped.size() < kListedRows)
            skipped.append({url.isEmpty() ? QStringLiteral("(주소 없음)") : url, reason});
    };
    // The reason is filled in last, so a percent sign and digit inside it are not taken for a
    // placeholder.
    for (const interchange::ImportProblem& problem : m_importFile.problems)
        add(problem.url, problem.line > 0 ? QStringLiteral("%1번째 줄 · %2").arg(problem.line).arg(problem.reason)
                                          : problem.reason);
    for (const SkippedLink& link : m_plan.unsavable())
        add(m_importFile.records.value(link.record).url, link.reason);
    if (!m_plan.keepDuplicates()) {
        for (const SkippedLink& link : m_plan.duplicates())
            add(m_importFile.records.value(link.record).url, link.reason);
    }
    // Counted from the sources and not from the capped rows. With 120 problems, 5 unsavable links
    // and 3 duplicates it is 128, or 125 when duplicates are kept, while the list holds 100 rows
    // in both cases.
    m_skippedCount = int(m_importFile.problems.size() + m_plan.unsavable().size())
                     + (m_plan.keepDuplicates() ? 0 : int(m_plan.duplicates().size()));
    m_skipped.reset(std::move(skipped));
    emit previewChanged();
}

QCoro::Task<> ImportExportController::chooseFileAndWait()
{
    if (!services() || !services()->dialogs() || m_state == State::Reading || m_state == State::Running)
        co_return;
    FileRequest request;
    request.title = QStringLiteral("가져올 파일 선택");
    request.filters = kImportFilters;
    const std::optional<QString> path = co_await whileAlive(this, services()->dialogs()->ask(std::move(request)));
    if (!path)
        co_return;
    co_await openFileAndWait(*path);
}

QCoro::Task<> ImportExportController::openFileAndWait(QString pathOrUrl)
{
    // Checked here as well as before the dialog, because an import may have begun while the file
    // dialog was open, and because files also arrive without the dialog.
    if (m_state == State::Reading || m_state == State::Running)
        co_return;
    const QUrl url(pathOrUrl);
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
    setState(State::Reading);
    try {
        ImportRunner* imports = runner();
        if (!imports)
            throw StateError(QStringLiteral("백엔드에 아직 연결되지 않았습니다"));
        // The file and plan stay in locals until both steps succeed, so a failure never pairs a
        // new file with an old plan. The skipped links refer to records by index, so the two
        // members must come from the same read.
        interchange::ImportFile file = co_await whileAlive(this, ImportRunner::readFile(path));
        ImportPlan plan = co_await whileAlive(this, imports->plan(file));
        m_importFile = std::move(file);
        m_plan = std::move(plan);
        m_source = QFileInfo(path).fileName();
        // The lists are filled before the state changes, so the preview appears with its contents
        // in place.
        refreshPreview();
        setState(State::Preview);
    } catch (const std::exception& error) {
        setState(State::Idle, userText(error));
    }
}

QCoro::Task<> ImportExportController::renameTargetAndWait(int row)
{
    if (m_state != State::Preview || row < 0 || row >= m_plan.targets().size() || !services() || !services()->dialogs())
        co_return;
    TextRequest request;
    request.title = QStringLiteral("컬렉션 이름 바꾸기");
    request.label = QStringLiteral("컬렉션 이름");
    request.hint = QStringLiteral("다른 컬렉션의 이름을 쓰면 그 컬렉션에 합쳐져요");
    request.text = m_plan.targets()[row].name;
    request.confirmLabel = QStringLiteral("바꾸기");
    const std::optional<QString> name = co_await whileAlive(this, services()->dialogs()->ask(std::move(request)));
    // The preview may have been discarded or started while the dialog was open, and then there is
    // no plan left to rename in.
    if (!name || m_state != State::Preview)
        co_return;
    if (!m_plan.rename(row, *name)) {
        notice(QStringLiteral("컬렉션 이름을 입력해주세요"));
        co_return;
    }
    refreshPreview();
}

void ImportExportController::discardPreview()
{
    if (m_state != State::Preview)
        return;
    m_importFile = {};
    m_plan = {};
    // Run on the emptied file and plan, this clears both lists and sets the skipped count to zero.
    refreshPreview();
    setState(State::Idle);
}

QCoro::Task<> ImportExportController::startImportAndWait()
{
    ImportRunner* imports = runner();
    if (m_state != State::Preview || !imports)
        co_return;
    if (imports->running()) {
        // An earlier import carried on at start-up is still under way.
        notice(QStringLiteral("다른 가져오기가 끝난 뒤에 시작할 수 있어요"));
        co_return;
    }
    // Moved into locals and the members reset explicitly, because a moved-from object is not
    // guaranteed to be empty.
    interchange::ImportFile file = std::move(m_importFile);
    ImportPlan plan = std::move(m_plan);
    m_importFile = {};
    m_plan = {};
    // Set before run() is called, since the finished handler builds the report only in this state,
    // even if the import ends at once.
    setState(State::Running);
    try {
        co_await whileAlive(this, imports->run(std::move(file), std::move(plan), m_source));
    } catch (const std::exception& error) {
        // The report must be built first because it writes its own summary; the failure text then
        // replaces that. showReport has already signalled, so the new text needs the second
        // stateChanged.
        showReport();
        m_reportSummary = QStringLiteral("가져오기를 멈췄어요: %1\n다음에 Kepto를 시작하면 이어서 가져와요.")
                              .arg(userText(error));
        emit stateChanged();
    }
}

void ImportExportController::showReport()
{
    ImportRunner* imports = runner();
    QList<TextRowsModel::Row> rows;
    if (imports) {
        for (const ImportFailure& failure : imports->failures()) {
            if (rows.size() >= kListedRows)
                break;
            rows.append({failure.url.isEmpty() ? QStringLiteral("(주소 없음)") : failure.url, failure.reason});
        }
        m_reportSummary = imports->wasCancelled()
                              ? QStringLiteral("가져오기를 멈췄어요. 멈추기 전까지 저장한 링크는 남아 있어요.")
                              : QStringLiteral("가져오기를 마쳤어요.");
        m_reportSummary += QLatin1Char('\n') + imports->progressLine();
    }
    // The runner's full count, which can exceed the rows listed: 250 failures show 100 rows and a
    // count of 250.
    m_failedCount = imports ? imports->failed() : 0;
    m_failures.reset(std::move(rows));
    setState(State::Report);
}

void ImportExportController::cancelImport()
{
    // This just asks the runner to stop. The screen stays in the running state until the run ends
    // and the report is shown.
    if (ImportRunner* imports = runner(); imports && imports->running())
        imports->cancel();
}

QCoro::Task<> ImportExportController::saveReportAndWait()
{
    ImportRunner* imports = runner();
    if (!imports || !services() || !services()->dialogs())
        co_return;
    FileRequest request;
    request.title = QStringLiteral("보고서 저장");
    request.filters = {QStringLiteral("텍스트 파일 (*.txt)")};
    request.save = true;
    request.suggestedName = QStringLiteral("kepto-가져오기-보고서.txt");
    const std::optional<QString> path = co_await whileAlive(this, services()->dialogs()->ask(std::move(request)));
    if (!path)
        co_return;
    // QSaveFile writes to a temporary file and replaces the target on commit. A failed or short
    // write skips the commit, so an existing report at that path survives.
    QSaveFile file(*path);
    const QByteArray bytes = imports->reportText().toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        notice(QStringLiteral("보고서를 저장했어요"));
    else
        notice(QStringLiteral("보고서를 저장할 수 없어요"));
}

void ImportExportController::closeReport()
{
    m_failures.reset({});
    m_reportSummary.clear();
    setState(State::Idle);
}

QCoro::Task<> ImportExportController::exportNowAndWait()
{
    if (m_exporting || !services() || !services()->dialogs())
        co_return;
    const ExportFormat format = m_exportFormat == 1 ? ExportFormat::Json
                                : m_exportFormat == 2 ? ExportFormat::Csv
                                                      : ExportFormat::Html;
    FileRequest request;
    request.title = QStringLiteral("내보낼 파일");
    request.save = true;
    request.suggestedName = QStringLiteral("kepto-%1%2")
                                .arg(QDate::currentDate().toString(Qt::ISODate), exportSuffix(format));
    request.filters = {format == ExportFormat::Html   ? QStringLiteral("북마크 HTML (*.html)")
                       : format == ExportFormat::Json ? QStringLiteral("Kepto JSON (*.json)")
                                                      : QStringLiteral("CSV (*.csv)")};
    const std::optional<QString> path = co_await whileAlive(this, services()->dialogs()->ask(std::move(request)));
    if (!path)
        co_return;
    m_exporting = true;
    // The progress callback is handed to the export and can be called after this object is gone;
    // the guarded pointer then reads null and the callback does nothing.
    QPointer self(this);
    m_exportStatus = QStringLiteral("컬렉션을 읽는 중…");
    emit exportChanged();
    try {
        ExportBackend backend = ExportBackend::over(requireBackend(services()));
        const ExportResult result = co_await whileAlive(this, exportArchive(backend, format, *path, [self](int done, int total) {
            if (!self)
                return;
            self->m_exportStatus = QStringLiteral("컬렉션을 읽는 중… %1/%2").arg(done).arg(total);
            emit self->exportChanged();
        }));
        // Both numbers and the file name are filled in by one arg call, so a file name containing
        // "%1" is left as it is.
        m_exportStatus = QStringLiteral("컬렉션 %1개, 항목 %2개를 내보냈어요 · %3")
                             .arg(number(result.collections), number(result.items), QFileInfo(*path).fileName());
    } catch (const std::exception& error) {
        m_exportStatus = QStringLiteral("내보내지 못했어요: ") + userText(error);
    }
    // Reached after success and after a caught failure alike, so a failed export does not block
    // the next one.
    m_exporting = false;
    emit exportChanged();
}

}  // namespace kepto
