#pragma once

#include "platform/report/ReportDocument.h"
#include "platform/report/ReportExpression.h"
#include "platform/report/ReportTemplate.h"

#include <functional>

namespace kiro::db {
class Dataset;
}

namespace kiro::report {

// One instance of a band about to print, handed to the band hook. The hook
// may change `controls` (pictures, texts); the changes hold for this
// instance only.
struct BandInstance {
    const Band& band;
    std::vector<Control>& controls;
    db::Dataset* dataset = nullptr; // the band's dataset, if any
    Control* control(const QString& name);
};

struct RunOptions {
    // Finds a dataset by its component name; null when there is none.
    std::function<db::Dataset*(const QString& name)> datasets;
    std::function<void(BandInstance&)> bandHook;
    // Messages raised inside the run (failed expressions, a function's own);
    // each text reaches it once per run.
    std::function<void(const QString& text)> message;
    // Turns a picture's bytes into an image (metafiles need a converter);
    // default: what Qt reads.
    std::function<QImage(const QByteArray& bytes)> pictureLoader;
    const FunctionRegistry* registry = &FunctionRegistry::global();
    int maxPages = 5000;
    QString fileName; // names the template in messages
    // The datasets walked keep the views bound to them (and to their
    // details) quiet until the run is over (Dataset::beginQuiet).
    bool quiet = true;
};

// Lays a template out on the datasets it names and returns the finished
// pages. Every dataset it touches (also through functions such as
// HM_Locate) is back on its former row with its former filter afterwards,
// whether the run succeeded or not. Throws TemplateError for a template
// that cannot run (unknown dataset, bad expression, past the page limit).
ReportDocument runReport(const ReportTemplate& report, const RunOptions& options);

} // namespace kiro::report
