// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store and the main window's settings and recent files: RegistryLesen,
// RegistrySchreiben, DateiNamenAdd, DateiNameClick.
#include "settings.h"

#include "floatspin.h"
#include "groupboxes.h"
#include "haupt.h"
#include "speedbuttons.h"
#include "windowframe.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

namespace Settings {

namespace {

QString keyOf(const char *name)
{
    return QString::fromLatin1(name);
}

QString tr(const char *text)
{
    return QCoreApplication::translate("Einstellungen", text);
}

/// Text a store keeps: a string (ini files, registry strings) or a single number.
std::optional<QString> asText(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

} // namespace

QString fileKey(int index)
{
    return QStringLiteral("Datei") + QString::number(index);
}

const std::array<Field, 29> kFields{{
    {"Wuerfel", [](Stored &s) -> Field::Ref { return &s.options.cube; }},
    {"Erhaben", [](Stored &s) -> Field::Ref { return &s.options.embossed; }},
    {"Optimiert", [](Stored &s) -> Field::Ref { return &s.options.optimise; }},
    {"SchwarzDick", [](Stored &s) -> Field::Ref { return &s.options.darkHigh; }},
    {"Stellen", [](Stored &s) -> Field::Ref { return &s.options.values.Nachkommastellen; }},
    {"Tiefe", [](Stored &s) -> Field::Ref { return &s.options.values.Tiefe3D; }},
    {"Gesamttiefe", [](Stored &s) -> Field::Ref { return &s.options.values.GesamtTiefe3D; }},
    {"Breite", [](Stored &s) -> Field::Ref { return &s.options.values.Breite3D; }},
    {"Rand", [](Stored &s) -> Field::Ref { return &s.options.values.RandBreite3D; }},
    {"Transparent", [](Stored &s) -> Field::Ref { return &s.options.ignoreWhite; }},
    {"Dicht", [](Stored &s) -> Field::Ref { return &s.options.solid; }},
    {"FensterBreite", [](Stored &s) -> Field::Ref { return &s.width; }},
    {"FensterHoehe", [](Stored &s) -> Field::Ref { return &s.height; }},
    {"FensterOben", [](Stored &s) -> Field::Ref { return &s.top; }},
    {"FensterLinks", [](Stored &s) -> Field::Ref { return &s.left; }},
    {"Einheit", [](Stored &s) -> Field::Ref { return &s.options.unitIndex; }},
    {"FensterMax", [](Stored &s) -> Field::Ref { return &s.maximised; }},
    {"Adaptiv", [](Stored &s) -> Field::Ref { return &s.options.adaptive; }},
    {"MaxAbweichung", [](Stored &s) -> Field::Ref { return &s.options.maxDeviation; }},
    {"Lithophane", [](Stored &s) -> Field::Ref { return &s.lithophaneOn; }},
    {"LithophaneShape", [](Stored &s) -> Field::Ref { return &s.lithophaneShape; }},
    {"LithophaneAngle", [](Stored &s) -> Field::Ref { return &s.lithophane.angle; }},
    {"LithophaneReliefInside", [](Stored &s) -> Field::Ref { return &s.lithophane.reliefInside; }},
    {"LithophaneMinThickness", [](Stored &s) -> Field::Ref { return &s.lithophane.minThickness; }},
    {"LithophaneMaxThickness", [](Stored &s) -> Field::Ref { return &s.lithophane.maxThickness; }},
    {"LithophaneMap", [](Stored &s) -> Field::Ref { return &s.lithophaneMap; }},
    {"LithophaneAttenuation", [](Stored &s) -> Field::Ref { return &s.lithophane.attenuation; }},
    {"LithophaneNegative", [](Stored &s) -> Field::Ref { return &s.lithophane.negative; }},
    {"LithophaneFrame", [](Stored &s) -> Field::Ref { return &s.lithophane.frame; }},
}};

const Field *field(const char *name)
{
    for (const Field &f : kFields)
        if (std::strcmp(f.name, name) == 0)
            return &f;
    return nullptr;
}

void Store::read(const Field &f, Stored &stored) const
{
    std::visit(
        [&](auto *value) {
            using T = std::remove_pointer_t<decltype(value)>;
            *value = read(StoredValue<T>{f.name, *value});
        },
        f.at(stored));
}

void Store::write(const Field &f, Stored &stored)
{
    std::visit(
        [&](auto *value) {
            using T = std::remove_pointer_t<decltype(value)>;
            write(StoredValue<T>{f.name, T()}, *value);
        },
        f.at(stored));
}

Store::Store() : m_settings(QStringLiteral("Tovin Marwen"), QStringLiteral("TALVORIN")) {}

QVariant Store::raw(const char *name) const
{
    return m_settings.value(keyOf(name));
}

void Store::throwUnreadable(const char *name, const QString &expected) const
{
    const QVariant v = raw(name);
    const QString found = v.typeId() == QMetaType::QString
                              ? QStringLiteral("\"%1\"").arg(v.toString().left(60))
                              : tr("a value of another kind");
    throw Unreadable(tr("The setting \"%1\" in \"%2\" cannot be read as %3: it holds %4. "
                        "It and the settings after it keep their default values; closing the program "
                        "stores them anew.")
                         .arg(keyOf(name), location(), expected, found)
                         .toStdString());
}

bool Store::read(const StoredValue<bool> &w) const
{
    if (!m_settings.contains(keyOf(w.name)))
        return w.standard;
    const QVariant v = raw(w.name);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::UInt)
        if (v.toInt() == 0 || v.toInt() == 1)
            return v.toInt() == 1;
    if (const auto text = asText(v)) {
        const QString t = text->trimmed();
        if (t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    throwUnreadable(w.name, tr("yes or no (1 or 0)"));
}

int Store::read(const StoredValue<int> &w) const
{
    if (!m_settings.contains(keyOf(w.name)))
        return w.standard;
    const QVariant v = raw(w.name);
    bool ok = false;
    int result = 0;
    if (v.typeId() == QMetaType::Int) {
        result = v.toInt(&ok);
    } else if (v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::LongLong) {
        // A registry DWORD comes as an unsigned number; it keeps its 32 bits.
        const qlonglong l = v.toLongLong(&ok);
        ok = ok && l >= std::numeric_limits<int>::min() && l <= std::numeric_limits<std::uint32_t>::max();
        result = int(std::uint32_t(l));
    } else if (const auto text = asText(v)) {
        result = text->trimmed().toInt(&ok);
    }
    if (!ok)
        throwUnreadable(w.name, tr("a whole number"));
    return result;
}

double Store::read(const StoredValue<double> &w) const
{
    if (!m_settings.contains(keyOf(w.name)))
        return w.standard;
    const QVariant v = raw(w.name);
    bool ok = false;
    double result = 0;
    if (v.typeId() == QMetaType::Double) {
        result = v.toDouble(&ok);
    } else if (v.typeId() == QMetaType::QByteArray && v.toByteArray().size() == int(sizeof(double))) {
        // The raw 8 bytes of a double, as the registry kept it for earlier versions.
        std::memcpy(&result, v.toByteArray().constData(), sizeof(double));
        ok = true;
    } else if (const auto text = asText(v)) {
        result = text->trimmed().toDouble(&ok); // C notation whatever the locale
    }
    if (!ok || !std::isfinite(result))
        throwUnreadable(w.name, tr("a number with decimals"));
    return result;
}

std::optional<QString> Store::recentFile(int index) const
{
    const QString name = fileKey(index);
    if (!m_settings.contains(name))
        return std::nullopt;
    // The value may be gone by now; then the entry reads as the store's error text.
    const QVariant v = m_settings.value(name, QStringLiteral("Fehler in Registry"));
    if (const auto text = asText(v))
        return text;
    throwUnreadable(name.toLatin1().constData(), tr("a file name"));
}

void Store::clear()
{
    m_settings.clear();
}

void Store::write(const StoredValue<bool> &w, bool v)
{
    // "1" and "0", as the registry kept booleans for earlier versions.
    m_settings.setValue(keyOf(w.name), v ? QStringLiteral("1") : QStringLiteral("0"));
}

void Store::write(const StoredValue<int> &w, int v)
{
    m_settings.setValue(keyOf(w.name), v);
}

void Store::write(const StoredValue<double> &w, double v)
{
    // The shortest text that reads back as the same double, always with ".".
    m_settings.setValue(keyOf(w.name), QString::number(v, 'g', QLocale::FloatingPointShortest));
}

void Store::writeFile(int index, const QString &path)
{
    m_settings.setValue(fileKey(index), path);
}

void Store::sync()
{
    m_settings.sync();
    if (m_settings.status() == QSettings::AccessError)
        throw TalvorinError(tr("The settings could not be saved to \"%1\": the file cannot be written "
                               "(folder not writable or disk full). The program closes without them.")
                                .arg(location())
                                .toStdString());
}

} // namespace Settings

namespace {

/// How far `point` lies from `area` (0 inside it), in squared pixels.
qint64 squaredDistance(const QPoint &point, const QRect &area)
{
    const qint64 dx =
        std::max({qint64(area.left()) - point.x(), qint64(point.x()) - area.right(), qint64(0)});
    const qint64 dy =
        std::max({qint64(area.top()) - point.y(), qint64(point.y()) - area.bottom(), qint64(0)});
    return dx * dx + dy * dy;
}

/// The stored placement made usable: a size of at least one pixel, and a window wholly on one
/// screen's available area. That is the screen it covers most, or the nearest one when it lies
/// on none (stored with screens that are gone, or larger than the present ones). The window
/// moves as little as it must, and shrinks only where it is larger than that area.
QRect safePlacement(const Settings::Stored &s)
{
    // Any stored number is taken; far beyond every screen, they only need to stay far.
    constexpr int kFar = 1'000'000;
    QRect placement(std::clamp(s.left, -kFar, kFar), std::clamp(s.top, -kFar, kFar),
                    std::clamp(s.width, 1, kFar), std::clamp(s.height, 1, kFar));
    const QScreen *best = nullptr;
    qint64 bestOverlap = 0;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        const QRect common = area.intersected(placement);
        const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        const qint64 distance = squaredDistance(placement.center(), area);
        if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && distance < bestDistance)) {
            best = screen;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    if (!best)
        return placement;
    const QRect area = best->availableGeometry();
    placement.setSize(placement.size().boundedTo(area.size()));
    placement.moveLeft(std::clamp(placement.left(), area.left(), area.right() + 1 - placement.width()));
    placement.moveTop(std::clamp(placement.top(), area.top(), area.bottom() + 1 - placement.height()));
    return placement;
}

/// Blanks and control characters at both ends go, as for any name the user might paste.
QString trimmed(const QString &s)
{
    auto isBlank = [](QChar c) { return c.unicode() <= 0x20 || c.category() == QChar::Other_Control; };
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && isBlank(s.at(a)))
        ++a;
    while (b > a && isBlank(s.at(b - 1)))
        --b;
    return s.mid(a, b - a);
}

/// Two names of one file: equal without regard to letter case, unless both exist as
/// different files (on a file system that tells letter case apart).
bool sameFile(const QString &a, const QString &b)
{
    if (a.compare(b, Qt::CaseInsensitive) != 0)
        return false;
    if (a == b)
        return true;
    std::error_code error;
    const bool same = std::filesystem::equivalent(a.toStdU16String(), b.toStdU16String(), error);
    return error ? true : same;
}

/// The widest caption of a recent-file entry: 60 average characters of the menu's font, and
/// never more than half the screen, so that deep folders do not push the menu off the screen.
int maxMenuTextWidth(const QMenu *menu)
{
    int width = 60 * menu->fontMetrics().averageCharWidth();
    if (const QScreen *s = menu->screen())
        width = std::min(width, s->availableGeometry().width() / 2);
    return width;
}

/// The caption of a recent-file entry: a long path loses its middle (the start and the file
/// name stay readable), and "&" is doubled so the menu shows it as it is.
QString menuText(const QString &path, const QMenu *menu)
{
    QString t = menu->fontMetrics().elidedText(path, Qt::ElideMiddle, maxMenuTextWidth(menu));
    return t.replace(QLatin1Char('&'), QLatin1String("&&"));
}

/// FIniFile names the store only while it is open: set here, cleared however the reading or
/// writing ends.
struct OpenStore
{
    OpenStore(Settings::Store *&slot, Settings::Store &store) : m_slot(slot) { m_slot = &store; }
    ~OpenStore() { m_slot = nullptr; }
    OpenStore(const OpenStore &) = delete;
    OpenStore &operator=(const OpenStore &) = delete;
    Settings::Store *&m_slot;
};

} // namespace

void TFormHaupt::RegistryLesen()
{
    Settings::Store store;
    const OpenStore open(FIniFile, store);

    // The window starts at its default placement, also when the reading stops early.
    const Settings::Stored design;
    m_frameSize = frameGeometry().size() - geometry().size();
    setPlacement(QRect(design.left, design.top, design.width, design.height));

    // Every value is read in the table's order. A value that cannot be read stops the reading:
    // those before it apply, it and the rest keep their defaults.
    Settings::Stored s;
    std::size_t readCount = 0;
    try {
        for (; readCount < Settings::kFields.size(); ++readCount)
            store.read(Settings::kFields[readCount], s);
    } catch (...) {
        setControls(s.options);
        setLithophane(s);
        if (readCount > std::size_t(Settings::field("FensterLinks") - Settings::kFields.data()))
            setPlacement(safePlacement(s));
        throw;
    }
    setControls(s.options);
    setLithophane(s);
    setPlacement(safePlacement(s));
    // Maximised once the normal placement is made (see placementDone).
    m_maximiseWhenPlaced = s.maximised;

    // Each entry goes to the top, so the newest (highest index) ends up there.
    for (int i = 0; i <= Settings::kFileIndexMax; ++i) {
        const std::optional<QString> file = store.recentFile(i);
        if (!file)
            break;
        DateiNamenAdd(*file, Neuffnen1);
    }
}

void TFormHaupt::setLithophane(const Settings::Stored &s)
{
    m_lithophaneOn = s.lithophaneOn;
    m_lithophane = s.lithophane;
    // An index out of the lists takes the first item, as an unknown unit selects none.
    m_lithophane.shape = s.lithophaneShape >= 0 && s.lithophaneShape <= 2 ? LithophaneShape(s.lithophaneShape)
                                                                          : LithophaneShape::Flat;
    m_lithophane.map = s.lithophaneMap == 1 ? ThicknessMap::Light : ThicknessMap::Linear;
}

void TFormHaupt::setPlacement(const QRect &placement)
{
    // Width and height count the frame; the frame as known at start is used again when
    // writing, so that the window keeps its size from run to run.
    resize(placement.size() - m_frameSize);
    move(placement.topLeft());
    m_normalPlacement = placement;
    // Before the window manager has framed the window, the frame is not known and the window
    // may land with its inside where its frame should be: placed again once it is shown.
    m_wantedFrame = placement;
}

void TFormHaupt::RegistrySchreiben()
{
    Settings::Store store;
    const OpenStore open(FIniFile, store);

    // Everything is written anew, so values that could not be read do not linger.
    store.clear();
    // A typed unit that is no item stores -1.
    Settings::Stored s;
    s.options = optionsFromControls();
    s.lithophaneOn = m_lithophaneOn;
    s.lithophane = m_lithophane;
    s.lithophaneShape = int(m_lithophane.shape);
    s.lithophaneMap = m_lithophane.map == ThicknessMap::Light ? 1 : 0;
    // Maximised, the window stores the normal placement it returns to, the one it had last. A
    // window closed before it was placed stores the placement it was to be given.
    s.maximised = isMaximized() || m_maximiseWhenPlaced;
    QRect placement = outerGeometry(this);
    if (placementPending())
        placement = m_wantedFrame;
    else if (s.maximised)
        placement = m_normalPlacement.isValid() ? m_normalPlacement : QRect(s.left, s.top, s.width, s.height);
    s.left = placement.left();
    s.top = placement.top();
    s.width = placement.width();
    s.height = placement.height();
    for (const Settings::Field &f : Settings::kFields)
        store.write(f, s);

    // Top entry (newest) gets the highest index; the placeholder "empty" is no file.
    const QList<QAction *> entries = Neuffnen1->actions();
    const int n = int(entries.size());
    for (int k = 0; k < n; ++k) {
        const QAction *a = entries.at(k);
        if (a->isEnabled() && a->data().typeId() == QMetaType::QString)
            store.writeFile(n - 1 - k, a->data().toString());
    }
    store.sync();
}

void TFormHaupt::DateiNamenAdd(const QString &path, QMenu *menu)
{
    const QString name = trimmed(path);
    if (name.isEmpty())
        return;
    const QList<QAction *> entries = menu->actions();
    for (QAction *a : entries) {
        // The entry keeps its own path and caption; it only moves to the top.
        if (a->data().typeId() == QMetaType::QString && sameFile(a->data().toString(), name)) {
            menu->removeAction(a);
            menu->insertAction(menu->actions().value(0), a);
            return;
        }
    }
    auto *entry = new QAction(menuText(name, menu), menu);
    entry->setData(name);
    // The whole path where the caption is shortened.
    entry->setToolTip(name);
    connect(entry, &QAction::triggered, this, [this, entry] { DateiNameClick(entry); });
    if (entries.size() > Settings::kMaxFiles - 1) {
        QAction *oldest = entries.last();
        menu->removeAction(oldest);
        if (oldest != leer1)
            oldest->deleteLater();
    }
    if (!menu->actions().isEmpty() && !menu->actions().first()->isEnabled())
        menu->removeAction(menu->actions().first()); // the placeholder "empty"
    menu->insertAction(menu->actions().value(0), entry);
}

void TFormHaupt::DateiNameClick(QAction *sender)
{
    if (m_running || !sender)
        return;
    // The stored path, not the caption: "&" in a path stays as it is. BildDatei follows only a
    // successful load, so a file that has gone leaves the window as it was.
    const QString path = sender->data().toString();
    runCommand(tr("Open image"), [this, path] { Einlesen(path); });
}
