/*
 * Feeds hand-written JSON replies to parseDetections and resolveReply and checks what the client
 * makes of them. parseDetections turns a body into a list of findings, from which the names,
 * classes, positions and outlines are derived; index i means the same finding in each derived
 * list. resolveReply goes from the body to finished outlines that also know whether they were left
 * out. A malformed reply has to fail as a whole, while a malformed finding costs only its own
 * fields or outline. The tests need no server, window or event loop.
 */
#include <gtest/gtest.h>

#include <climits>

#include "ImageAiResolver.h"

namespace {

// Wraps one shape in a complete reply and parses it without a film frame. The EXPECT does not stop
// the caller when parsing fails, so the caller still has to assert the size before it takes the
// first finding.
ImgDetections one(const char *shape)
{
    ImgDetections detections;
    EXPECT_TRUE(parseDetections(QByteArray("{\"shapes\": [") + shape + "]}", detections)) << shape;
    return detections;
}

}  // namespace

TEST(Reply, OnlyAnObjectWithAShapesArrayIsAResult)
{
    const struct {
        const char *body;
        bool result;
    } cases[] = {{"{\"shapes\": []}", true},  {"{\"shapes\": [], \"x\": 1}", true}, {"", false},
                 {"not json", false},          {"[1, 2]", false},                   {"{}", false},
                 {"{\"shapes\": 5}", false},   {"{\"shapes\": {}}", false},          {"<html></html>", false},
                 {"{\"shapes\": [{\"name\"", false}, {"{\"shapes\": []} trailing", false}};
    for (const auto &c : cases) {
        // The list starts with a stale finding, so the emptiness check below shows that
        // parseDetections clears its output on success and on failure alike.
        ImgDetections detections{ImgDetection()};
        EXPECT_EQ(parseDetections(c.body, detections), c.result) << c.body;
        EXPECT_TRUE(detections.isEmpty()) << c.body;
    }
}

TEST(Reply, FieldsOfOneShape)
{
    // position is the text as the reply gives it, expectedPosition the number derived from it.
    // Text that is no number gives 0 ("x7"), a sign is kept ("-4" gives -4), and a JSON number is
    // not taken as text: 36 without quotes leaves "" and 0. In the same way the string "true" does
    // not set difficult. An entry that is no object still makes a finding with empty fields, which
    // keeps the indices in step with the reply.
    struct Case {
        const char *shape;
        QString name;
        QString position;
        int expectedPosition;
        QList<QPoint> points;
        bool difficult;
    } cases[] = {
        {R"({"name": "Dental Caries", "position": "36", "points": [[1, 2], [3, 4]], "difficult": true})",
         "Dental Caries", "36", 36, {QPoint(1, 2), QPoint(3, 4)}, true},
        {R"({"name": "Dentin", "position": 36})", "Dentin", "", 0, {}, false},
        {R"({"name": "Cyst", "position": "x7"})", "Cyst", "x7", 0, {}, false},
        {R"({"name": 12, "position": "-4"})", "", "-4", -4, {}, false},
        {R"({"points": [[10.5, 20], [-0.4, 7.5]]})", "", "", 0, {QPoint(11, 20), QPoint(0, 8)}, false},
        {R"({"difficult": "true"})", "", "", 0, {}, false},
        {R"("not an object")", "", "", 0, {}, false},
    };
    for (const Case &c : cases) {
        const ImgDetections detections = one(c.shape);
        ASSERT_EQ(detections.size(), 1) << c.shape;
        const ImgDetection &d = detections.first();
        EXPECT_EQ(d.name, c.name) << c.shape;
        EXPECT_EQ(d.position, c.position) << c.shape;
        EXPECT_EQ(detectionPositions(detections), QList<int>{c.expectedPosition}) << c.shape;
        EXPECT_EQ(d.points, c.points) << c.shape;
        EXPECT_EQ(d.difficult, c.difficult) << c.shape;
    }
}

// Fractional points are rounded to the nearest pixel and held to the film; a point that is not two
// numbers leaves the finding without points, never at (0, 0): its outline is left out, and known so.
TEST(Reply, PointsAreRoundedAndHeldToTheFilm)
{
    // The last pixel of this film is (399, 299). So 450.7 is held to 399, and 299.5, which rounds
    // to 300, comes back as 299.
    const FilmFrame film{1.0, 1.0, QSize(400, 300)};
    // The scale is applied before the rounding: 10.25 * 2.0 = 20.5 gives 21, and 10.5 * 1.5 =
    // 15.75 gives 16. Rounding first would give 20 for x.
    const FilmFrame scaled{2.0, 1.5, QSize(1000, 1000)};
    // A default frame has no film size to hold points to: -3 stays negative, and 1e12 stops at
    // INT_MAX, the most a QPoint can carry.
    const FilmFrame unbounded;
    const struct {
        const char *points;
        FilmFrame frame;
        // Empty stands for a finding with a malformed point. One bad point drops the whole list,
        // so the good points beside it are not joined into a wrong shape.
        QList<QPoint> expected;
    } cases[] = {
        {"[[100.5, 100.5], [200.5, 100.5], [150.4, 200.6]]", film, {{101, 101}, {201, 101}, {150, 201}}},
        {"[[-3.2, 5], [450.7, 310], [399.4, 299.5]]", film, {{0, 5}, {399, 299}, {399, 299}}},
        {"[[1e12, -1e12], [1, 2, 9]]", film, {{399, 0}, {1, 2}}},
        {"[[10.25, 10.5]]", scaled, {{21, 16}}},
        {"[[10.5, 20], [1e12, -3]]", unbounded, {{11, 20}, {INT_MAX, -3}}},
        {"[[7], [1, 2], [3, 4]]", film, {}},
        {"[[1, 2], [\"3\", 4], [5, 6]]", film, {}},
        {"[[1, 2], [3, 4], \"no\"]", film, {}},
        {"[[1, 2], [3, null], [5, 6]]", film, {}},
        {"[[1, 2], [3, true], [5, 6]]", film, {}},
        {"[[1, 2], {\"x\": 3, \"y\": 4}, [5, 6]]", film, {}},
    };
    for (const auto &c : cases) {
        ImgDetections detections;
        ASSERT_TRUE(parseDetections(QByteArray(R"({"shapes": [{"name": "Dental Caries", "points": )") + c.points + "}]}",
                                    detections, c.frame))
            << c.points;
        ASSERT_EQ(detections.size(), 1) << c.points;
        EXPECT_EQ(detections.first().points, c.expected) << c.points;
        EXPECT_EQ(detections.first().outlineLeftOut, c.expected.isEmpty()) << c.points;
        // A single point gives an empty path although nothing was left out, so an empty outline
        // alone does not tell that one is missing; outlineLeftOut does.
        EXPECT_EQ(detectionOutlines(detections).first().isEmpty(), c.expected.size() < 2) << c.points;
    }
}

// A finding of more outline points than the bound keeps its name and tooth, but its outline is left
// out, with a log line, and known so; the others stay whole.
TEST(Reply, AFindingOfTooManyPointsKeepsItsToothButNotItsOutline)
{
    const auto shape = [](const char *name, int points) {
        QByteArray list;
        // The first point takes 5 bytes and each later one 6 with its comma, so the list does not
        // grow while it is filled.
        list.reserve(points * 6);
        for (int i = 0; i < points; ++i)
            list += i ? ",[1,1]" : "[1,1]";
        return QByteArray(R"({"name": ")") + name + R"(", "points": [)" + list + "]}";
    };
    // One point over the bound, exactly at the bound, and far below it: the bound itself is still
    // allowed.
    const QByteArray body = "{\"shapes\": [" + shape("Dental Caries", MaxOutlinePoints + 1) + "," +
                            shape("Dentin", MaxOutlinePoints) + "," + shape("Enamel", 3) + "]}";
    // Resolved before the message handler is installed, so that only the parseDetections call
    // below can add to the logged lines.
    const ResolvedReply resolved = resolveReply(body, FilmFrame());
    ASSERT_EQ(resolved.outlines.size(), 3);
    EXPECT_TRUE(resolved.outlines[0].isLeftOut() && resolved.outlines[0].isEmpty());
    EXPECT_FALSE(resolved.outlines[1].isLeftOut());
    EXPECT_FALSE(resolved.outlines[2].isLeftOut() || resolved.outlines[2].isEmpty());
    // Static because a Qt message handler is a plain function pointer: the lambda can capture
    // nothing and reaches only static data. It is cleared in case the test runs more than once in
    // a process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
    ImgDetections detections;
    const bool parsed = parseDetections(body, detections);
    // The handler goes back before the first ASSERT, which would leave the test and keep the
    // handler installed for the tests after it.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(detectionNames(detections), QStringList({"Dental Caries", "Dentin", "Enamel"}));
    EXPECT_TRUE(detections[0].points.isEmpty());
    EXPECT_TRUE(detections[0].outlineLeftOut);
    EXPECT_EQ(detections[1].points.size(), MaxOutlinePoints);
    EXPECT_FALSE(detections[1].outlineLeftOut);
    // Comparing the whole list also shows that the two findings within the bound log nothing. The
    // finding number in the line counts from 0.
    EXPECT_EQ(logged, QStringList(QString("Brevant: finding 0 (\"Dental Caries\") has %1 outline points, more than %2; "
                                          "its outline is left out")
                                      .arg(MaxOutlinePoints + 1)
                                      .arg(MaxOutlinePoints)));
}

// Findings whose drawing together would take longer than the analysis' budget (many that each
// cover the film) are left out past it in reply order, and known so; a small one after them is
// still shown, and what is shown keeps within the budget.
TEST(Reply, FindingsPastTheAnalysisDrawingBudgetAreLeftOut)
{
    // Each of the 300 triangles covers half of the 1600 x 1200 film, while the last finding is
    // only 60 pixels wide and high.
    QByteArray shapes;
    for (int i = 0; i < 300; ++i)
        shapes += R"({"name": "Dentin", "points": [[0,0],[1599,0],[0,1199]]},)";
    shapes += R"({"name": "Enamel", "points": [[700,500],[760,500],[730,560]]})";
    const ResolvedReply resolved = resolveReply("{\"shapes\": [" + shapes + "]}", FilmFrame{1.0, 1.0, QSize(1600, 1200)});
    ASSERT_EQ(resolved.outlines.size(), 301);
    EXPECT_FALSE(resolved.outlines.first().isLeftOut() || resolved.outlines.first().isEmpty());
    EXPECT_FALSE(resolved.outlines.last().isLeftOut() || resolved.outlines.last().isEmpty());
    double work = 0;
    int leftOut = 0, shownAfterLeftOut = 0;
    for (const FindingOutline &outline : resolved.outlines) {
        work += outline.drawingWork();
        // Counts outlines that are shown although an earlier one was left out. The expected 1
        // means that after the first refusal the equally large triangles are refused too, and only
        // the small last one still fits.
        shownAfterLeftOut += leftOut > 0 && !outline.isLeftOut();
        leftOut += outline.isLeftOut();
    }
    EXPECT_LE(work, FindingOutline::AnalysisDrawingWork);
    EXPECT_GT(leftOut, 200);
    EXPECT_EQ(shownAfterLeftOut, 1);
}

// Names are matched whole, with case and spaces: "dental caries" and "Dental Caries " both give 0,
// the value for a name without a class. Two names may share a class, as "Dental Caries" and "Tooth
// Decay" share 9.
TEST(Reply, ClassesFromNames)
{
    struct Case {
        const char *name;
        int findingClass;
    } cases[] = {{"Outline", 1},          {"Dental Pulp", 2},       {"Enamel", 3},
                 {"Dentin", 4},           {"BoneLevel", 5},         {"Restoration Crown", 6},
                 {"Dental Crown", 6},     {"RootCanalFilling", 7},  {"Filling Material", 8},
                 {"Dental Caries", 9},    {"Tooth Decay", 9},       {"Periapical Periodontitis", 10},
                 {"Cervical Loop", 11},   {"Dental Implant", 12},   {"Endodontic File", 13},
                 {"Fixed Bridge", 14},    {"dental caries", 0},     {"Residual root", 0},
                 {"", 0},                 {"Dental Caries ", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(classFromName(c.name), c.findingClass) << c.name;
}

TEST(Reply, DerivedListsKeepReplyOrderAndTheOwnText)
{
    ImgDetections detections;
    ASSERT_TRUE(parseDetections(R"({"shapes": [
        {"name": "Tooth Decay", "position": "16", "points": [[0, 0], [10, 0], [10, 10]]},
        {"name": "Cyst", "label": "x", "position": "0", "points": [[5, 5]]},
        {"name": "Dental Caries", "position": "75", "points": [[0, 0], [4, 4]]}]})", detections));
    EXPECT_EQ(detectionNames(detections), QStringList({"Tooth Decay", "Cyst", "Dental Caries"}));
    // "Cyst" has no class but keeps its place as 0; dropping it would shift the later findings
    // against the other lists.
    EXPECT_EQ(detectionClasses(detections), QList<int>({9, 0, 9}));
    EXPECT_EQ(detectionPositions(detections), QList<int>({16, 0, 75}));
    // One outline per detection, so that index i names the same finding in every list; the
    // one-point detection's is empty.
    const QList<QPainterPath> outlines = detectionOutlines(detections);
    ASSERT_EQ(outlines.size(), 3);
    EXPECT_FALSE(outlines[0].isEmpty());
    EXPECT_TRUE(outlines[1].isEmpty());
    // Two points give an open line, so the path ends at the second point instead of returning to
    // the first.
    EXPECT_EQ(outlines[2].currentPosition(), QPointF(4, 4));
}

TEST(Reply, OutlinesByNumberOfPoints)
{
    EXPECT_TRUE(outlineFromPoints({}).isEmpty());
    EXPECT_TRUE(outlineFromPoints({QPoint(3, 4)}).isEmpty());

    const QPainterPath line = outlineFromPoints({QPoint(0, 0), QPoint(10, 20)});
    // An assertion, because elementAt(1) below needs the second element to exist.
    ASSERT_EQ(line.elementCount(), 2);
    EXPECT_EQ(line.elementAt(1).type, QPainterPath::LineToElement);
    EXPECT_EQ(line.currentPosition(), QPointF(10, 20));

    // Triangle: quadratic pieces through the edge midpoints (rounded, halves upward), closed at p0.
    const QList<QPoint> triangle = {QPoint(0, 0), QPoint(11, 0), QPoint(11, 11)};
    // The edge from (0, 0) to (11, 0) has its middle at 5.5, so the first piece ends at (6, 0);
    // the next ends at (11, 6) in the same way. The last piece runs to p0 itself, not to the
    // middle of the closing edge.
    const QPainterPath curve = outlineFromPoints(triangle);
    EXPECT_EQ(curve.elementAt(0), QPointF(0, 0));
    EXPECT_EQ(curve.currentPosition(), QPointF(0, 0));
    // Each quadratic piece is a move/curve of a control point and an end point.
    QList<QPointF> ends;
    // QPainterPath stores a quadratic piece as a cubic one: a CurveToElement followed by two data
    // elements, the second of which is the end point. Hence the i + 2.
    for (int i = 0; i < curve.elementCount(); ++i) {
        if (curve.elementAt(i).type == QPainterPath::CurveToElement)
            ends.append(curve.elementAt(i + 2));
    }
    EXPECT_EQ(ends, QList<QPointF>({QPointF(6, 0), QPointF(11, 6), QPointF(0, 0)}));
    // Sample points: inside near the rounded corner (11, 0), outside beyond the closing piece.
    EXPECT_TRUE(curve.toFillPolygon().containsPoint(QPointF(8, 3), Qt::OddEvenFill));
    // (2, 9) lies across the diagonal from (0, 0) to (11, 11), the side of the triangle that has
    // no area.
    EXPECT_FALSE(curve.toFillPolygon().containsPoint(QPointF(2, 9), Qt::OddEvenFill));
}
