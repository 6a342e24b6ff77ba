#pragma once

#include "db/Dataset.h"

#include <exception>
#include <initializer_list>
#include <vector>

namespace kiro::db {

// The datasets a walk or a batch moves through, quiet while it runs
// (Dataset::beginQuiet): their details follow every move, but the views are
// not told per row; they hear it once, when the walk is over. Made before
// the guards that put rows and filters back, so that those are back before
// the views are told.
class QuietWalk {
public:
    explicit QuietWalk(std::initializer_list<Dataset*> datasets)
    {
        for (Dataset* ds : datasets) {
            if (ds && ds->isActive()) {
                ds->beginQuiet();
                m_quiet.push_back(ds);
            }
        }
    }
    ~QuietWalk()
    {
        for (auto it = m_quiet.rbegin(); it != m_quiet.rend(); ++it) {
            try {
                (*it)->endQuiet();
            } catch (const std::exception&) {
            }
        }
    }
    QuietWalk(const QuietWalk&) = delete;
    QuietWalk& operator=(const QuietWalk&) = delete;

private:
    std::vector<Dataset*> m_quiet;
};

} // namespace kiro::db
