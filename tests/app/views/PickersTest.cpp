// The two pickers on the offscreen platform, over the real configuration
// manager (temporary folder, a clock the test moves).
#include "app/models/SiteCatalog.h"
#include "app/services/catalog/InstalledApps.h"
#include "app/services/catalog/SiteIconStore.h"
#include "app/views/brand/BrandFonts.h"
#include "app/views/brand/BrandTokens.h"
#include "app/views/brand/RollingText.h"
#include "app/views/pickers/BlockedAppsView.h"
#include "app/views/pickers/BlockedSitesView.h"
#include "app/views/pickers/PickerColors.h"
#include "app/views/pickers/PickerTiles.h"
#include "app/views/pickers/PickerWidgets.h"
#include "app/views/pickers/SiteIcon.h"
#include "app/views/pickers/SiteMotion.h"

#include "EventLoop.h"
#include "ServiceRig.h"
#include "ViewsTestSupport.h"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace kestravin {
namespace {

using test::ServiceRig;
using test::waitUntil;

// Reads config.json straight from disk. A missing or unreadable file, or text that is not a JSON
// object, gives an empty object.
QJsonObject savedConfig(const ServiceRig& rig)
{
    QFile file(rig.configPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Returns blockedSites in file order. A missing key gives an empty list, and a non-string entry
// becomes an empty string.
QStringList savedSites(const ServiceRig& rig)
{
    QStringList sites;
    for (const QJsonValue& v : savedConfig(rig).value(u"blockedSites"_s).toArray()) {
        sites << v.toString();
    }
    return sites;
}

// Records whether a key reached the window behind the page.
class KeyWitness : public QWidget {
public:
    // Every key press that reached the window behind the page, in order.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

// Each test starts with an empty blocked-site list. The window is declared last so it is destroyed
// first, deleting the pages parented to it while the rig and icon store they refer to still exist.
class PickersTest : public test::AppearanceTest {
protected:
    void SetUp() override
    {
        AppearanceTest::SetUp();
        rig.config->setConfiguration(ServiceRig::configurationWith({}, false));
    }

    ServiceRig rig;
    // Declared before icons so the folder exists when the store is built from its path.
    QTemporaryDir iconFolder;
    // No icon is ever asked for over the network here.
    SiteIconStore icons { SiteIconStore::Options {
        iconFolder.path(), [](const QString&, const QString&) { return QUrl(); }, 8000 } };
    KeyWitness window;
};

TEST_F(PickersTest, SitePickerTypingArrowsReturnAndEscape)
{
    auto* page = new BlockedSitesView(false, *rig.config, rig.account, icons, &window);
    window.resize(720, 560);
    page->resize(720, 560);
    window.show();
    window.activateWindow();
    QLineEdit* field = page->searchField()->edit();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QSignalSpy edits(&rig.account, &DesktopAccountService::localEdit);

    // "c.com" matches nothing in the catalogue by name, so the last option offers to add it as a
    // new site.
    QTest::keyClicks(field, u"c.com"_s);
    ASSERT_TRUE(page->suggestions()->isVisible());
    const int rows = page->suggestions()->rowCount();
    ASSERT_GE(rows, 1);
    EXPECT_EQ(page->model().options().last().id, u"new:c.com"_s);
    EXPECT_TRUE(page->searchField()->clearButton()->isVisible());

    // Up from the first row wraps to the last, and Down from the last wraps back to row 0. The
    // final Up therefore picks the add row before Return.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(page->model().activeOption(), rows - 1) << "up from the first row wraps to the last";
    QAccessibleInterface* lastRow = QAccessible::queryAccessibleInterface(page->suggestions()->row(rows - 1));
    ASSERT_TRUE(lastRow);
    EXPECT_EQ(lastRow->text(QAccessible::Name), u"Adicionar c.com"_s);
    EXPECT_TRUE(lastRow->state().selected);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(page->model().activeOption(), 0);
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Return);

    // Adding a bare domain saves it together with its www form, in that order, as one local edit.
    EXPECT_EQ(savedSites(rig), (QStringList { u"c.com"_s, u"www.c.com"_s }));
    EXPECT_EQ(edits.count(), 1);
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(waitUntil([&] { return page->suggestions()->isHidden(); }, 1000)) << "after its way out";
    // The new tile comes first, hops once, and the counter reads 1. The field is emptied but keeps
    // its focus for the next entry.
    ASSERT_FALSE(page->tilesInOrder().isEmpty());
    EXPECT_EQ(page->tilesInOrder().first()->id(), u"host:c.com"_s);
    EXPECT_EQ(page->tilesInOrder().first()->hopTick(), 1);
    EXPECT_EQ(page->counter()->text(), u"1"_s);
    ASSERT_TRUE(waitUntil([&] { return page->flightOverlay()->isFlying(); }, 1000)) << "the mascot flies";

    QTest::keyClicks(field, u"zz"_s);
    EXPECT_EQ(page->suggestions()->notFoundText(),
        u"Nada encontrado. Digite um endereço, como meusite.com.br, para adicionar."_s);
    // The first Escape only clears the field. The second, on an empty field, passes through to the
    // window.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(window.keys.isEmpty()) << "Escape with text is used up";
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(window.keys, QList<int> { Qt::Key_Escape }) << "on an empty field it reaches the window";
}

TEST_F(PickersTest, TheSuggestionDropdownHasRoomForEveryRow)
{
    auto* page = new BlockedSitesView(false, *rig.config, rig.account, icons, &window);
    window.resize(720, 560);
    page->resize(720, 560);
    window.show();
    SuggestionList* list = page->suggestions();
    QList<SiteTileItem> sites;
    for (const SiteCatalogEntry& entry : SiteCatalog::entries()) {
        sites << SiteTileItem::fromEntry(entry, false);
    }
    // The first list appears on a hidden dropdown; typing changes it while it is on screen.
    for (const int count : { 2, 8, 2 }) {
        SCOPED_TRACE(count);
        list->show(sites.mid(0, count), 0, page->model());
        QApplication::processEvents();
        ASSERT_EQ(list->rowCount(), count);
        // Each row is 44 px tall and the list is at least count × 44 tall. Rows may not overlap
        // the one above or stick out of the list.
        EXPECT_GE(list->height(), count * 44);
        int previousBottom = -1;
        for (int i = 0; i < count; ++i) {
            QWidget* row = list->row(i);
            EXPECT_TRUE(row->isVisible()) << "row " << i;
            EXPECT_EQ(row->height(), 44) << "row " << i;
            EXPECT_GT(row->y(), previousBottom) << "row " << i << " overlaps the one above";
            EXPECT_TRUE(list->rect().contains(row->geometry())) << "row " << i;
            previousBottom = row->geometry().bottom();
        }
    }
}

// The dropdown's shadow is soft (no step along its fall from the panel's
// edge to the page), falls below more than beside, goes with the list, and
// takes no click from what it lies over.
TEST_F(PickersTest, TheSuggestionDropdownCastsASoftShadowThatTakesNoClicks)
{
    // The page is only there for its model. The list is shown over a plain white widget so that
    // shadow darkness can be read as 255 minus lightness.
    BlockedSitesView page(false, *rig.config, rig.account, icons);
    QWidget plain;
    plain.setAutoFillBackground(true);
    QPalette white = plain.palette();
    white.setColor(QPalette::Window, Qt::white);
    plain.setPalette(white);
    plain.resize(480, 360);
    // Created before the list, so the list and its shadow stack above the button.
    auto* under = new QPushButton(u"Embaixo"_s, &plain);
    auto* list = new SuggestionList(icons, &plain);
    plain.show();
    QList<SiteTileItem> sites;
    for (const SiteCatalogEntry& entry : SiteCatalog::entries().mid(0, 2)) {
        sites << SiteTileItem::fromEntry(entry, false);
    }
    list->move(60, 40);
    list->show(sites, 0, page.model());
    list->finishMotion();
    QApplication::processEvents();
    ASSERT_TRUE(list->shadow()->isVisible());

    const int x = list->geometry().center().x();
    const int bottom = list->geometry().bottom();
    const QImage image = test::grabImage(plain);
    const auto darkness = [&](int px, int py) { return 255 - image.pixelColor(px, py).lightness(); };
    // Two pixels below the panel, the shadow must be at least 8 steps dark.
    const int first = darkness(x, bottom + 2);
    EXPECT_GE(first, 8) << "a shadow right under the panel";
    int steepest = 0;
    // Finds the largest drop between neighbouring pixels down the shadow's reach. It may be at
    // most a quarter of the first darkness: with first = 20, no step may exceed 5.
    for (int y = bottom + 2; y < bottom + DropdownShadow::offset + DropdownShadow::spread; ++y) {
        steepest = std::max(steepest, darkness(x, y) - darkness(x, y + 1));
    }
    EXPECT_LE(steepest * 4, first) << "no hard line: it fades over many pixels";
    // Two pixels past offset plus spread, the page is back to white within one step.
    EXPECT_LE(darkness(x, bottom + DropdownShadow::offset + DropdownShadow::spread + 2), 1);
    const int beside = darkness(list->geometry().right() + 2, list->geometry().center().y());
    EXPECT_LT(beside, first) << "it falls down, lighter at the sides";

    // A button under the shadow, below the panel, still takes its click.
    under->setGeometry(x - 40, bottom + 6, 80, 12);
    under->lower();
    QApplication::processEvents();
    const QPoint covered = under->geometry().center();
    ASSERT_TRUE(list->shadow()->geometry().contains(covered));
    EXPECT_EQ(plain.childAt(covered), under);

    // finishMotion ends the closing animation at once, so the list and its shadow both end up
    // hidden.
    list->dismiss();
    list->finishMotion();
    QApplication::processEvents();
    EXPECT_TRUE(waitUntil([&] { return list->isHidden() && list->shadow()->isHidden(); }, 1000));
}

// How many pixels of `image` are within a few steps of `color`.
int pixelsNear(const QImage& image, const QColor& color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Each RGB channel must be within 24. Alpha is ignored, and the whole image is
            // scanned.
            if (std::abs(pixel.red() - color.red()) <= 24 && std::abs(pixel.green() - color.green()) <= 24
                && std::abs(pixel.blue() - color.blue()) <= 24) {
                ++count;
            }
        }
    }
    return count;
}

TEST_F(PickersTest, TabGoesFromTheSearchThroughTheTilesToTheFooterWithAVisibleRing)
{
    auto* page = new BlockedSitesView(false, *rig.config, rig.account, icons, &window);
    window.resize(720, 560);
    page->resize(720, 560);
    window.show();
    window.activateWindow();
    QLineEdit* field = page->searchField()->edit();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    // Tabbing waits for the rise-in to end, then goes from the search field through every tile in
    // order and on to the reset button.
    ASSERT_TRUE(waitUntil([&] { return !page->isMoving(); }, 3000)) << "risen in";

    const QList<SiteTile*> tiles = page->tilesInOrder();
    ASSERT_GE(tiles.size(), 2);
    for (SiteTile* tile : tiles) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), tile) << tile->id().toStdString();
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->resetButton());

    // A focused tile and the focused footer button show the design system's
    // ring, in both appearances.
    for (const ColorScheme scheme : { ColorScheme::Light, ColorScheme::Dark }) {
        setAppearance(scheme, true);
        const QColor ring = BrandPalette::of(scheme).focusRing;
        tiles.first()->setFocus(Qt::TabFocusReason);
        // Ring-coloured pixels are counted on each widget with and without focus. A focused tile
        // must gain more than 100 and the reset button more than 40, in both appearances.
        const int tileRing = pixelsNear(tiles.first()->grab().toImage(), ring);
        const int buttonPlain = pixelsNear(page->resetButton()->grab().toImage(), ring);
        page->resetButton()->setFocus(Qt::TabFocusReason);
        const int tilePlain = pixelsNear(tiles.first()->grab().toImage(), ring);
        const int buttonRing = pixelsNear(page->resetButton()->grab().toImage(), ring);
        EXPECT_GT(tileRing, tilePlain + 100) << "tile";
        EXPECT_GT(buttonRing, buttonPlain + 40) << "Restaurar padrão";
    }
}

TEST_F(PickersTest, SitePickerTilesToggleAndTheDropdownGoesAfterFocusLeaves)
{
    setAppearance(ColorScheme::Light, true);
    auto* page = new BlockedSitesView(true, *rig.config, rig.account, icons, &window);
    auto* other = new QLineEdit(&window);
    window.resize(720, 560);
    page->resize(720, 500);
    other->move(0, 520);
    window.show();
    window.activateWindow();

    SiteTile* youtube = page->tile(u"youtube"_s);
    ASSERT_TRUE(youtube);
    // A click on a catalogue tile saves its domain, checks the tile and hops once. Screen readers
    // get "Fica para depois" as the value and a selected state.
    QTest::mouseClick(youtube, Qt::LeftButton);
    EXPECT_TRUE(savedSites(rig).contains(u"youtube.com"_s));
    EXPECT_TRUE(page->tile(u"youtube"_s)->isBlocked());
    EXPECT_EQ(page->tile(u"youtube"_s)->hopTick(), 1);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(page->tile(u"youtube"_s));
    ASSERT_TRUE(a11y);
    EXPECT_EQ(a11y->text(QAccessible::Value), u"Fica para depois"_s);
    EXPECT_TRUE(a11y->state().selected);
    test::spin(50);
    EXPECT_FALSE(page->flightOverlay()->isFlying()) << "no flight under reduce motion";
    EXPECT_FALSE(page->tile(u"youtube"_s)->isHopping()) << "no hop under reduce motion";

    QLineEdit* field = page->searchField()->edit();
    field->setFocus();
    QTest::keyClicks(field, u"you"_s);
    EXPECT_TRUE(page->suggestions()->isVisible());
    // After focus moves to the other field the dropdown stays briefly, then hides within a second.
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !field->hasFocus(); }));
    EXPECT_TRUE(page->suggestions()->isVisible()) << "it waits 0.2 s";
    EXPECT_TRUE(waitUntil([&] { return page->suggestions()->isHidden(); }, 1000));
}

TEST_F(PickersTest, AClickOnAnAppTileSavesTheConfiguration)
{
    QTemporaryDir apps;
    QDir().mkpath(apps.filePath(u"applications"_s));
    QFile entry(apps.filePath(u"applications/org.gimp.GIMP.desktop"_s));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=GIMP\nExec=gimp\nIcon=gimp\n");
    entry.close();
    // Apps are scanned only from the temporary applications folder holding one desktop entry. The
    // page reports loading until the scan ends.
    InstalledApps installed([&] { return QStringList { apps.filePath(u"applications"_s) }; }, std::nullopt);

    auto* page = new BlockedAppsView(false, *rig.config, rig.account, installed, &window);
    window.resize(720, 560);
    page->resize(720, 560);
    EXPECT_TRUE(page->isLoading());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return installed.loaded(); }));
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(page->visibleTexts(), QStringList { u"Apps neste computador"_s });

    QSignalSpy edits(&rig.account, &DesktopAccountService::localEdit);
    AppTile* gimp = page->tile(u"org.gimp.GIMP"_s);
    ASSERT_TRUE(gimp);
    QTest::mouseClick(gimp, Qt::LeftButton);
    const QJsonArray saved = savedConfig(rig).value(u"blockedApps"_s).toArray();
    ASSERT_EQ(saved.size(), 1);
    // The saved bundleIdentifier is the desktop file's name without ".desktop".
    EXPECT_EQ(saved.at(0).toObject().value(u"bundleIdentifier"_s).toString(), u"org.gimp.GIMP"_s);
    EXPECT_EQ(edits.count(), 1);
    EXPECT_TRUE(page->tile(u"org.gimp.GIMP"_s)->isBlocked());
    EXPECT_EQ(page->counter()->text(), u"1"_s);

    // A search with no match replaces the list with the empty-state sentence.
    QTest::keyClicks(page->searchField()->edit(), u"xyz"_s);
    EXPECT_EQ(page->visibleTexts(), QStringList { u"Nenhum app com esse nome neste computador."_s });
}

TEST_F(PickersTest, TheLockNoticeStaysFourSecondsAfterTheLastRefusal)
{
    setAppearance(ColorScheme::Light, true);
    auto* page = new BlockedSitesView(false, *rig.config, rig.account, icons, &window);
    window.resize(720, 560);
    page->resize(720, 560);
    window.show();
    EXPECT_FALSE(page->lockNotice()->isVisible());

    rig.config->noteLocked();
    EXPECT_TRUE(page->lockNotice()->isVisible());
    EXPECT_EQ(
        page->lockNotice()->text(), u"Durante o foco, dá para acrescentar, não tirar. Mude depois que ele terminar."_s);
    // Refusals come at 0 s and 3 s. At 6.9 s the notice still shows, and at 7.0 s, 4 s after the
    // second refusal, it is gone.
    rig.time.advance(3s);
    rig.config->noteLocked();
    rig.time.advance(3900ms);
    EXPECT_TRUE(page->lockNotice()->isVisible()) << "4 s after the second refusal, not the first";
    rig.time.advance(100ms);
    EXPECT_FALSE(page->lockNotice()->isVisible());
}

TEST_F(PickersTest, TilesFollowTheBlockedAndHoverLooks)
{
    InstalledApps installed([] { return QStringList(); }, std::nullopt);
    AppTile tile(
        { u"x"_s, u"Um app com um nome bem comprido que não cabe"_s, std::nullopt, false, QString() }, installed);
    tile.resize(200, 60);
    const PickerColors light = PickerColors::of(ColorScheme::Light);
    // At rest: surface fill and hairline at 70% opacity. Hovered: sunken fill and the full
    // hairline. Once blocked, the selected fill wins.
    EXPECT_EQ(tile.background(), light.surface);
    EXPECT_EQ(tile.border(), withOpacity(light.hairline, 0.7));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&tile, &enter);
    EXPECT_EQ(tile.background(), BrandTokens::sunk(ColorScheme::Light));
    EXPECT_EQ(tile.border(), light.hairline);
    tile.setBlocked(true);
    EXPECT_EQ(tile.background(), light.selectedFill) << "blocked wins over hover";
    EXPECT_EQ(tile.toolTip(), u"Um app com um nome bem comprido que não cabe"_s);
    // The installed-app list is empty, so the caption says the app is not on this computer. The
    // full long name stays in the tooltip.
    EXPECT_EQ(tile.caption(), u"Não está neste computador"_s);

    // Any change to a non-zero tick starts a hop, which ends within a second. Going back to 0
    // starts none.
    tile.setHopTick(3);
    EXPECT_TRUE(tile.isHopping());
    ASSERT_TRUE(waitUntil([&] { return !tile.isHopping(); }, 1000));
    tile.setHopTick(0);
    EXPECT_FALSE(tile.isHopping()) << "falling back to 0 does not hop";
}

// A name or caption breaks only between words or after a domain's dots (not
// the last: before the site's own domain where it fits), on two lines at most; what must still be shortened keeps a
// domain's end and the beginning of words, never the middle of a brand.
TEST(PickerTileTextTest, NamesBreakBetweenWordsOrAfterDotsAndKeepTheirEnd)
{
    const QFontMetricsF metrics(BrandFonts::font(13, QFont::DemiBold));
    struct Case {
        QString text;
        QString room; // the text that just fits the line's width
        qsizetype maxLines;
        QStringList lines; // as shown; for a shortened text, its whole lines
        bool shortened;
    };
    const Case cases[] = {
        { u"Mercado Livre"_s, u"Mercado Livre"_s, 2, { u"Mercado Livre"_s }, false },
        { u"Mercado Livre"_s, u"Mercado L"_s, 2, { u"Mercado"_s, u"Livre"_s }, false },
        { u"Visual Studio Code"_s, u"Visual Studio"_s, 2, { u"Visual Studio"_s, u"Code"_s }, false },
        { u"noticias.uol.com.br"_s, u"noticias.uol.com.br"_s, 2, { u"noticias.uol.com.br"_s }, false },
        // A domain breaks before the site's own domain, never before its
        // last label alone.
        { u"noticias.uol.com.br"_s, u"noticias.uol.com."_s, 2, { u"noticias."_s, u"uol.com.br"_s }, false },
        { u"noticias.uol.com.br"_s, u"noticias.uol."_s, 2, { u"noticias."_s, u"uol.com.br"_s }, false },
        { u"cursos.exemplo.org"_s, u"cursos.exemplo."_s, 2, { u"cursos."_s, u"exemplo.org"_s }, false },
        { u"mercadolivre.com.br"_s, u"mercadolivre.com."_s, 2, { u"mercadolivre."_s, u"com.br"_s }, false },
        { u"mercadolivre.com.br"_s, u"mercadoli"_s, 2, { u"com.br"_s }, true },
        { u"mercadolivre.com.br"_s, u"…olivre.com.br"_s, 1, {}, true },
        { u"LibreOffice Writer de Textos Longos"_s, u"LibreOffice Wri"_s, 2, { u"LibreOffice"_s }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " in " + c.room.toStdString());
        // One pixel of slack lets the room string itself fit despite fractional advances.
        const double width = metrics.horizontalAdvance(c.room) + 1;
        const QStringList lines = PickerTile::breakLines(c.text, metrics, width, c.maxLines);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_LE(lines.size(), c.maxLines);
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        }
        const QString shown = lines.join(u'|');
        EXPECT_EQ(shown.contains(u'…'), c.shortened) << shown.toStdString();
        if (!c.shortened) {
            EXPECT_EQ(lines, c.lines);
            continue;
        }
        // A text with no space is treated as a domain.
        const bool domain = !c.text.contains(u' ');
        if (domain) {
            // The site's name stays: the text ends as the domain ends.
            EXPECT_TRUE(lines.first().startsWith(u'…')) << shown.toStdString();
            // Removes the leading ellipsis on a single line before matching. For example,
            // "…olivre.com.br" leaves "olivre.com.br", an ending of the text.
            EXPECT_TRUE(c.text.endsWith(lines.last().mid(lines.size() == 1 ? 1 : 0))) << shown.toStdString();
            EXPECT_GE(lines.join(QString()).size(), 9) << "more than a stub is left";
        } else {
            // A shortened run of words keeps its first line whole and ends its last line with the
            // ellipsis.
            EXPECT_EQ(lines.first(), c.lines.first());
            EXPECT_TRUE(lines.last().endsWith(u'…'));
        }
    }
}

// The real site picker at the widths the settings window (568) and the wizard
// give it: as many columns with a short list as with a long one, every
// catalogue name and caption whole, a long domain on two lines, and a domain
// too long even for those shortened at its beginning, whole in its tooltip
// and for a screen reader.
TEST_F(PickersTest, TileNamesReadWholeInTheColumnsOfTheSettingsAndTheWizard)
{
    const QString longDomain = u"um.endereco.bem.mais.comprido.que.o.normal.de.noticias.example.org"_s;
    struct Case {
        bool embedded;
        int width;
        int columns;
    };
    // The settings window is 568 wide and gives 2 columns. The embedded wizard page is 780 wide
    // and gives 3.
    for (const Case& c : { Case { false, 568, 2 }, Case { true, 780, 3 } }) {
        SCOPED_TRACE(c.width);
        for (const QStringList& sites : { QStringList { u"a.example"_s },
                 QStringList { longDomain, u"meublog.com.br"_s, u"noticias.uol.com.br"_s } }) {
            rig.config->setConfiguration(ServiceRig::configurationWith(sites, false));
            auto* page = new BlockedSitesView(c.embedded, *rig.config, rig.account, icons, &window);
            window.resize(c.width, 520);
            page->resize(c.width, 520);
            page->show();
            window.show();
            QApplication::processEvents();
            const QList<SiteTile*> tiles = page->tilesInOrder();
            // The column count is the number of distinct tile x positions. It must be the same for
            // a one-site list and a longer one.
            QSet<int> lefts;
            for (SiteTile* tile : tiles) {
                lefts.insert(tile->x());
            }
            EXPECT_EQ(lefts.size(), c.columns) << sites.size() << " sites";
            for (SiteTile* tile : tiles) {
                SCOPED_TRACE(tile->name().toStdString());
                const PickerTile::TextLines lines = tile->textLines(tile->textWidth());
                EXPECT_LE(lines.name.size(), 2);
                // Only the over-long domain is shortened. Its last line still ends in
                // "example.org", and its tooltip and accessible name keep the whole text.
                EXPECT_EQ(lines.shortened, tile->name() == longDomain);
                EXPECT_GE(tile->height(), tile->heightForWidth(tile->width()));
                EXPECT_EQ(QAccessible::queryAccessibleInterface(tile)->text(QAccessible::Name), tile->name());
                if (lines.shortened) {
                    EXPECT_TRUE(lines.name.last().endsWith(u"example.org"_s)) << lines.name.join(u'|').toStdString();
                    EXPECT_TRUE(tile->toolTip().startsWith(longDomain));
                }
            }
            // Each page is deleted before the next, so only one picker is in the window at a time.
            delete page;
        }
    }
}

// What the person typed stays theirs, in the settings' picker and the
// wizard's, as config.json holds it: a host under a catalogued root is its
// own tile, the catalogue tile is checked by its own domains only, and
// choosing or releasing the catalogue site never takes the person's entry.
TEST_F(PickersTest, WhatThePersonTypedIsItsOwnTileAndStaysInConfigJson)
{
    struct Case {
        const char* what;
        QString stored;
        std::optional<QString> ownCaption; // none: no tile of its own
        QString catalogueId;
        bool catalogueChecked;
    };
    // A typed host under a catalogued root, or a sibling of a catalogued host, gets its own tile
    // and leaves the catalogue tile unchecked. The root itself or a catalogue domain typed by hand
    // just checks the catalogue tile.
    const Case cases[] = {
        { "a host under a catalogued root", u"noticias.uol.com.br"_s, u"parte de UOL"_s, u"uol"_s, false },
        { "the root itself", u"uol.com.br"_s, std::nullopt, u"uol"_s, true },
        { "a sibling of a catalogued host", u"ge.globo.com"_s, u"Site adicionado"_s, u"g1"_s, false },
        { "a catalogue domain typed by hand", u"m.youtube.com"_s, std::nullopt, u"youtube"_s, true },
    };
    for (const bool embedded : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (embedded ? " in the wizard" : " in the settings"));
            rig.config->setConfiguration(ServiceRig::configurationWith({ c.stored }, false));
            // Saved first so that config.json matches the stored entry before clicks are compared
            // against it.
            rig.config->saveConfiguration();
            auto* page = new BlockedSitesView(embedded, *rig.config, rig.account, icons, &window);
            window.resize(720, 560);
            page->resize(720, 560);
            window.show();
            QApplication::processEvents();
            const QString ownId = u"host:"_s + c.stored;
            SiteTile* own = page->tile(ownId);
            ASSERT_EQ(own != nullptr, c.ownCaption.has_value());
            if (own) {
                EXPECT_EQ(own->name(), c.stored);
                EXPECT_EQ(own->caption(), *c.ownCaption);
                EXPECT_TRUE(own->isBlocked());
                EXPECT_EQ(QAccessible::queryAccessibleInterface(own)->text(QAccessible::Description), *c.ownCaption);
            }
            EXPECT_EQ(page->tile(c.catalogueId)->isBlocked(), c.catalogueChecked);
            // The counter reads 1 in every case, whether the entry shows as its own tile or as a
            // checked catalogue tile.
            EXPECT_EQ(page->counter()->text(), u"1"_s);

            const QStringList catalogueDomains = page->tile(c.catalogueId)->item().entry->domains;
            if (!c.catalogueChecked) {
                QTest::mouseClick(page->tile(c.catalogueId), Qt::LeftButton);
                // Checking the catalogue site appends all its domains after the person's entry,
                // and the own tile stays checked.
                EXPECT_EQ(savedSites(rig), QStringList { c.stored } + catalogueDomains);
                EXPECT_TRUE(page->tile(c.catalogueId)->isBlocked());
                ASSERT_TRUE(page->tile(ownId));
                EXPECT_TRUE(page->tile(ownId)->isBlocked());
                EXPECT_EQ(page->counter()->text(), u"2"_s);
            }
            QTest::mouseClick(page->tile(c.catalogueId), Qt::LeftButton);
            EXPECT_FALSE(page->tile(c.catalogueId)->isBlocked());
            // When the stored entry was itself a catalogue domain, releasing the catalogue site
            // removes it too, and the list becomes empty.
            EXPECT_EQ(savedSites(rig), c.ownCaption ? QStringList { c.stored } : QStringList())
                << "releasing the catalogue site keeps what the person typed";
            if (c.ownCaption) {
                QTest::mouseClick(page->tile(ownId), Qt::LeftButton);
                EXPECT_EQ(savedSites(rig), QStringList()) << "the person's own tile releases only itself";
                EXPECT_FALSE(page->tile(ownId)->isBlocked());
            }
            delete page;
        }
    }
}

// The site picker's movement as values, with and without reduce motion.
TEST(SiteMotionTest, LooksDelaysAndTheBottomFade)
{
    using SiteMotion::Anchor;
    using SiteMotion::Look;
    // Each look is opacity, scale, vertical offset and anchor. Halfway values show a linear blend:
    // 0.97 to 1.0 gives 0.985, and −4 to 0 gives −2.
    const struct {
        const char* what;
        Look look;
        Look expected;
    } cases[] = {
        { "dropdown gone", SiteMotion::dropdown(0.0, false), { 0.0, 0.97, -4.0, Anchor::topLeading } },
        { "dropdown halfway", SiteMotion::dropdown(0.5, false), { 0.5, 0.985, -2.0, Anchor::topLeading } },
        { "dropdown in place", SiteMotion::dropdown(1.0, false), { 1.0, 1.0, 0.0, Anchor::topLeading } },
        { "dropdown, reduce motion", SiteMotion::dropdown(0.0, true), { 0.0, 1.0, 0.0, Anchor::topLeading } },
        { "dropdown past its end", SiteMotion::dropdown(1.3, false), { 1.0, 1.0, 0.0, Anchor::topLeading } },
        { "tile gone", SiteMotion::tile(0.0, false), { 0.0, 0.94, 0.0, Anchor::centre } },
        { "tile in place", SiteMotion::tile(1.0, false), { 1.0, 1.0, 0.0, Anchor::centre } },
        { "tile, reduce motion", SiteMotion::tile(0.0, true), { 0.0, 1.0, 0.0, Anchor::centre } },
        { "rise start", SiteMotion::rise(0.0, false), { 0.0, 1.0, 10.0, Anchor::centre } },
        { "rise, reduce motion", SiteMotion::rise(0.0, true), { 0.0, 1.0, 0.0, Anchor::centre } },
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.look.opacity, c.expected.opacity) << c.what;
        EXPECT_DOUBLE_EQ(c.look.scale, c.expected.scale) << c.what;
        EXPECT_DOUBLE_EQ(c.look.offsetY, c.expected.offsetY) << c.what;
        EXPECT_EQ(c.look.anchor, c.expected.anchor) << c.what;
    }
    EXPECT_TRUE(SiteMotion::dropdown(1.0, false).isIdentity());
    EXPECT_FALSE(SiteMotion::animates(true));

    // The search row first, then each tile 22 ms after the one before, from
    // the 14th order on together.
    EXPECT_EQ(SiteMotion::riseDelayMs(SiteMotion::searchRowOrder), 22);
    EXPECT_EQ(SiteMotion::riseDelayMs(SiteMotion::tileOrder(0)), 44);
    EXPECT_EQ(SiteMotion::riseDelayMs(SiteMotion::tileOrder(12)), 308);
    EXPECT_EQ(SiteMotion::riseDelayMs(SiteMotion::tileOrder(40)), 308);
    EXPECT_EQ(SiteMotion::riseDelayMs(-3), 0);

    // With the second argument true, the fade is 0 at 0, half at 14 and full by 40. With false it
    // is full from the start.
    EXPECT_DOUBLE_EQ(SiteMotion::bottomFadeOpacity(0.0, true), 0.0);
    EXPECT_DOUBLE_EQ(SiteMotion::bottomFadeOpacity(14.0, true), 0.5);
    EXPECT_DOUBLE_EQ(SiteMotion::bottomFadeOpacity(40.0, true), 1.0);
    EXPECT_DOUBLE_EQ(SiteMotion::bottomFadeOpacity(0.0, false), 1.0);
}

// The screen rises in once, the dropdown comes and goes, a new tile grows in;
// hidden, nothing of the screen runs; under reduce motion nothing moves.
TEST_F(PickersTest, SitePickerMovesOnlyWhileShownAndNeverUnderReduceMotion)
{
    // Counts the animations under the page that are running right now.
    const auto running = [](const QWidget* page) {
        int count = 0;
        for (const QAbstractAnimation* animation : page->findChildren<QAbstractAnimation*>()) {
            count += animation->state() == QAbstractAnimation::Running;
        }
        return count;
    };
    auto* page = new BlockedSitesView(false, *rig.config, rig.account, icons, &window);
    window.resize(720, 560);
    page->resize(720, 560);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(page->isMoving()) << "the screen rises in";
    ASSERT_TRUE(waitUntil([&] { return !page->isMoving(); }, 3000));
    // Once in place, a tile carries no graphics effect and is drawn plainly.
    EXPECT_EQ(page->tilesInOrder().first()->graphicsEffect(), nullptr) << "drawn plainly once in place";

    QLineEdit* field = page->searchField()->edit();
    field->setFocus();
    QTest::keyClicks(field, u"novo.com"_s);
    EXPECT_TRUE(page->suggestions()->isVisible());
    // Presence starts below 1 as the dropdown fades in and reaches exactly 1.0 within a second.
    EXPECT_LT(page->suggestions()->presence(), 1.0);
    EXPECT_TRUE(waitUntil([&] { return page->suggestions()->presence() == 1.0; }, 1000));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(page->isMoving()) << "the new tile grows in, the dropdown goes";
    ASSERT_NE(page->tile(u"host:novo.com"_s), nullptr);
    EXPECT_NE(page->tile(u"host:novo.com"_s)->graphicsEffect(), nullptr);

    // Hidden mid-way: every transition ends at once and no timer runs.
    QTest::keyClicks(field, u"you"_s);
    // Hiding mid-transition must finish every animation at once, leaving none running.
    window.hide();
    EXPECT_FALSE(page->isMoving());
    EXPECT_EQ(running(page), 0);
    EXPECT_TRUE(page->suggestions()->presence() == 1.0 || page->suggestions()->isHidden());
    window.show();
    EXPECT_FALSE(page->isMoving()) << "the screen rises in only the first time";
    delete page;

    // A second page under reduced motion never moves. The dropdown appears at full presence and
    // hides at once after Return.
    setAppearance(ColorScheme::Light, true);
    auto* still = new BlockedSitesView(false, *rig.config, rig.account, icons, &window);
    still->resize(720, 560);
    still->show();
    EXPECT_FALSE(still->isMoving());
    QLineEdit* other = still->searchField()->edit();
    other->setFocus();
    QTest::keyClicks(other, u"outro.com"_s);
    EXPECT_EQ(still->suggestions()->presence(), 1.0);
    QTest::keyClick(other, Qt::Key_Return);
    EXPECT_FALSE(still->isMoving());
    EXPECT_TRUE(still->suggestions()->isHidden());
    EXPECT_EQ(running(still), 0);
    delete still;
}

TEST(SiteIconTest, CatalogueSitesDrawTheirLogoOthersTheirMonogram)
{
    for (const SiteCatalogEntry& entry : SiteCatalog::entries()) {
        EXPECT_TRUE(SiteIconPainter::logoPlatform(SiteTileItem::fromEntry(entry, false))) << entry.id.toStdString();
    }
    // Every catalogue entry has a logo. The "primevideo.com" entry maps to "primevideo", and a
    // newly typed site has none.
    EXPECT_EQ(SiteIconPainter::logoPlatform(SiteTileItem::fromEntry(*SiteCatalog::entry(u"primevideo.com"), false)),
        u"primevideo"_s);
    EXPECT_FALSE(SiteIconPainter::logoPlatform(SiteTileItem::newSite(u"d.com"_s)));
}

} // namespace
} // namespace kestravin
