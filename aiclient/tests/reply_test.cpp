#include <gtest/gtest.h>

#include "ImageAiResolver.h"

namespace {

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
        ImgDetections detections{ImgDetection()};
        EXPECT_EQ(parseDetections(c.body, detections), c.result) << c.body;
        EXPECT_TRUE(detections.isEmpty()) << c.body;
    }
}

TEST(Reply, FieldsOfOneShape)
{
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
        {R"({"points": [[10.5, 20]]})", "", "", 0, {QPoint(0, 20)}, false},
        {R"({"points": [[7], "no", [1e12, -3], [2.0, "4"]]})", "", "", 0,
         {QPoint(7, 0), QPoint(0, 0), QPoint(0, -3), QPoint(2, 0)}, false},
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
    EXPECT_EQ(detectionClasses(detections), QList<int>({9, 0, 9}));
    EXPECT_EQ(detectionPositions(detections), QList<int>({16, 0, 75}));
    // One outline per detection, so that index i names the same finding in every list; the
    // one-point detection's is empty.
    const QList<QPainterPath> outlines = detectionOutlines(detections);
    ASSERT_EQ(outlines.size(), 3);
    EXPECT_FALSE(outlines[0].isEmpty());
    EXPECT_TRUE(outlines[1].isEmpty());
    EXPECT_EQ(outlines[2].currentPosition(), QPointF(4, 4));
}

TEST(Reply, OutlinesByNumberOfPoints)
{
    EXPECT_TRUE(outlineFromPoints({}).isEmpty());
    EXPECT_TRUE(outlineFromPoints({QPoint(3, 4)}).isEmpty());

    const QPainterPath line = outlineFromPoints({QPoint(0, 0), QPoint(10, 20)});
    ASSERT_EQ(line.elementCount(), 2);
    EXPECT_EQ(line.elementAt(1).type, QPainterPath::LineToElement);
    EXPECT_EQ(line.currentPosition(), QPointF(10, 20));

    // Triangle: quadratic pieces through the edge midpoints (rounded, halves upward), closed at p0.
    const QList<QPoint> triangle = {QPoint(0, 0), QPoint(11, 0), QPoint(11, 11)};
    const QPainterPath curve = outlineFromPoints(triangle);
    EXPECT_EQ(curve.elementAt(0), QPointF(0, 0));
    EXPECT_EQ(curve.currentPosition(), QPointF(0, 0));
    // Each quadratic piece is a move/curve of a control point and an end point.
    QList<QPointF> ends;
    for (int i = 0; i < curve.elementCount(); ++i) {
        if (curve.elementAt(i).type == QPainterPath::CurveToElement)
            ends.append(curve.elementAt(i + 2));
    }
    EXPECT_EQ(ends, QList<QPointF>({QPointF(6, 0), QPointF(11, 6), QPointF(0, 0)}));
    // Sample points: inside near the rounded corner (11, 0), outside beyond the closing piece.
    EXPECT_TRUE(curve.toFillPolygon().containsPoint(QPointF(8, 3), Qt::OddEvenFill));
    EXPECT_FALSE(curve.toFillPolygon().containsPoint(QPointF(2, 9), Qt::OddEvenFill));
}
