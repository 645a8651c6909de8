#pragma once

#include "models/army_list.h"
#include "platform/clock.h"
#include "services/pdf_blocks.h"
#include "utils/ordered_map.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FirebaseRestService;
class PlatformService;

// The options of ExportService::generateTextExport.
struct TextExportOptions {
    // Crusade rosters only, "simple", "short" and "detailed" only: list the
    // units that are not deployed too.
    bool includeUndeployed = false;
    // "wtc" only: leave out the share-link line.
    bool skipWebLink = false;
};

// The exports of a roster that the roster editor's export menu offers. Each
// operation takes the roster it is given and reports its own failures (the
// snackbar "Export Failed"); none of them throws.
//
// Concerns, one source each: the text layouts and the text export
// (export_service_text.cpp), the PDF's unit blocks and the PDF export
// (export_service_pdf.cpp; the drawing is the app's `PdfRenderer`), the
// partner web tool link (export_service_tallyhall.cpp).
//
// The web share link and its dialog (export_service_share.cpp), the roster
// archive and the army-import code (export_service_archive.cpp) and the
// rewrite for the army-import service (export_service_rewrite.cpp).
class ExportService {
public:
    // The text layouts of exportText.
    static constexpr QLatin1String kSimple{"simple"};
    static constexpr QLatin1String kShort{"short"};
    static constexpr QLatin1String kDetailed{"detailed"};
    static constexpr QLatin1String kWtc{"wtc"};

    using TextOptions = TextExportOptions;

    // The player's and team's names the exports print, read when an export
    // runs. A missing function gives an empty name.
    struct PlayerNames {
        std::function<QString()> player;
        std::function<QString()> team;
    };

    // Without names of its own the service reads the default names (those of
    // the registered application controller, see setDefaultPlayerNames).
    explicit ExportService(std::optional<PlayerNames> names = std::nullopt);
    virtual ~ExportService();
    ExportService(const ExportService&) = delete;
    ExportService& operator=(const ExportService&) = delete;

    // --- Text layouts ---------------------------------------------------------
    // The text of one layout. Fails (AppException) for a roster without forces
    // or an unknown layout; a failing or late share link only leaves its line out.
    QCoro::Task<QString> generateTextExport(std::shared_ptr<ArmyList> armyList, QString behavior,
                                            TextOptions options = TextOptions());
    // Item label -> count over the selection's descendants ("simple": costed
    // items at every depth; "short": with `isTopLevel` every direct child too).
    static OrderedMap<int64_t> collectWargear(const Selection& selection, const QString& behavior,
                                              bool isTopLevel = false);
    // Appends the "• " item tree of the selections at `depth` (two blanks each).
    static void _writeDetailedSelections(QString& text, const Selection::Children& selections, int depth,
                                         bool isCharacter, bool sorted);
    // The roster name as a file name: \ / : * ? " < > | and blanks become "_".
    static QString sanitizeFilename(const QString& name);

    // --- Web share link (export_service_share.cpp) -------------------------------
    // Uploads a snapshot of the roster and answers its share link; failures
    // reach the caller.
    virtual QCoro::Task<QString> generateWebLink(std::shared_ptr<ArmyList> armyList);
    // The cloud client: the one given, else the registered one, else a new
    // one that is registered.
    std::shared_ptr<FirebaseRestService> _getFirebaseService();
    void setFirebaseService(std::shared_ptr<FirebaseRestService> client) { m_firebaseService = std::move(client); }
    static constexpr Milliseconds kReachabilityLimit{5000};
    static constexpr int kQrImagePixels = 200;
    // Online test, reachability of the document database, progress dialog,
    // upload, QR image and the result dialog (ShareDialogs); every failure is
    // the snackbar "Share Failed".
    QCoro::Task<> _generateAndShowWebShare(QPointer<QObject> context, std::shared_ptr<ArmyList> armyList);
    // GET of the document database's root within 5 s: 200 or 404 is reachable.
    QCoro::Task<> _checkShareServiceReachable();
    // "qr_<roster id>.png".
    static QString qrFileName(const QString& rosterId);

    // --- PDF ------------------------------------------------------------------
    // The unit blocks of the roster in category order, each followed by a gap.
    QList<PdfBlock> _buildPdfContent(const ArmyList& armyList) const;
    // The block of one top-level selection (empty and logged when it fails).
    PdfBlock _buildPdfSelection(const Selection& selection, const ArmyList& armyList) const;
    // The section of one profile group.
    static PdfSection _buildPdfProfileTable(const QString& title, const ProfileList& profiles,
                                            const OrderedMap<int64_t>& counts, int64_t modelCount);

    // --- Partner web tool -------------------------------------------------------
    // Base64 of the gzip member of the text's UTF-8 bytes; empty for empty text.
    static QString _compressToEncodedURIComponent(const QString& text);
    static QByteArray _createTallyhallCompatibleGzipWithDeflate(const QByteArray& bytes, const QByteArray& deflate);
    static QByteArray _createTallyhallCompatibleGzip(const QByteArray& bytes);
    static quint32 _calculateCRC32(const QByteArray& bytes);
    // Asks "Open Tallyhall"; on "Open" opens the address, falling back to the
    // re-encoded address and then to the clipboard.
    QCoro::Task<> showTallyhallConfirmationDialog(QPointer<QObject> context, QString address);

    // --- Roster archive and army-import code (export_service_archive.cpp) --------
    static constexpr qint64 kArmyImportMaxAnswerBytes = 1024 * 1024;
    // The stored file "<data>/army_lists/<id>.xml"; throws "Roster file not found".
    static QCoro::Task<QString> storedRosterFile(std::shared_ptr<ArmyList> armyList);
    // The archive of one "<safe name>.ros" entry holding `xml`; empty on failure.
    static QByteArray buildRosterArchive(const QString& rosterName, const QByteArray& xml);
    // Sends the rewritten roster's archive to the army-import service and
    // answers its code. Throws "Roster file not found", "Failed to encode
    // archive", "Failed to upload roster: <body>", the service's "err" and
    // decoding and transport errors.
    virtual QCoro::Task<QString> generateYellowScribeCode(std::shared_ptr<ArmyList> armyList);

    // --- Rewrite for the army-import service (export_service_rewrite.cpp) --------
    // The roster XML rewritten: markers removed, undeployed crusade units
    // dropped, containers below the top level flattened, units sorted by
    // category, model selections split with their wargear dealt out. A model
    // selection that holds models of its own stays whole. Throws when the
    // text does not parse.
    static QString rewriteForArmyImport(const QString& originalXml);
    // Rewrites `file` into "<safe name>_modified.xml" in `directory` and answers its path.
    static QString _createModifiedXmlTempFile(const QString& file, const QString& rosterName, const QString& directory);

    // --- The export menu's operations (never fail) -------------------------------
    virtual QCoro::Task<> exportText(std::shared_ptr<ArmyList> armyList, QString behavior = QString(kShort),
                                     bool includeUndeployed = false);
    virtual QCoro::Task<> exportPdf(std::shared_ptr<ArmyList> armyList);
    virtual QCoro::Task<> exportRoszFile(std::shared_ptr<ArmyList> armyList);
    virtual QCoro::Task<> exportToYellowScribe(std::shared_ptr<ArmyList> armyList);
    // `context` is the page its confirmation belongs to.
    virtual QCoro::Task<> exportToTallyhall(std::shared_ptr<ArmyList> armyList, QPointer<QObject> context);
    // `context` is the page its dialogs belong to.
    virtual QCoro::Task<> showWebSharingDialog(QPointer<QObject> context, std::shared_ptr<ArmyList> armyList);

    // The export service a roster editor uses: the registered ExportService
    // when one is registered, else a new one with the editor's names.
    static std::shared_ptr<ExportService> forEditor(PlayerNames names);

    // The names of services made without names of their own; the application
    // controller installs its names while it is registered.
    static void setDefaultPlayerNames(std::optional<PlayerNames> names);

protected:
    // The player and team names (empty when nothing provides them).
    virtual QString playerName() const;
    virtual QString teamName() const;
    // The text the partner web tool link carries: the "detailed" layout.
    virtual QCoro::Task<QString> tallyhallText(std::shared_ptr<ArmyList> armyList);
    // The registered platform service, or one of this service's own.
    PlatformService& platformService();
    std::shared_ptr<PlatformService> sharedPlatformService();

private:
    std::optional<PlayerNames> m_names;
    std::shared_ptr<PlatformService> m_platformService;
    std::shared_ptr<FirebaseRestService> m_firebaseService;
};
