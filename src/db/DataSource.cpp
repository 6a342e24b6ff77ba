/*
 * Keeps data links and data sources registered with each other in both directions: a link's source
 * pointer and the source's link list are changed together by setDataSource, addLink and
 * removeLink. A dataset reaches its views through the sources that name it, and each notification
 * goes first to master links, then to the other views, then to the source's own handler. A
 * disabled source drops notifications instead of queuing them, and catches its views up with a
 * full state and data notification when it is enabled again.
 */
#include "db/DataSource.h"

#include "db/Dataset.h"

#include <algorithm>

namespace kiro::db {

// --- DataLink -------------------------------------------------------------------

DataLink::~DataLink()
{
    // Unregisters from the source, so a destroyed view is never told again.
    setDataSource(nullptr);
}

// Leaves the old source's list before joining the new one; setting the same source twice changes
// nothing.
void DataLink::setDataSource(DataSource* source)
{
    if (m_source == source) {
        return;
    }
    if (m_source) {
        m_source->removeLink(this);
    }
    m_source = source;
    if (m_source) {
        m_source->addLink(this);
    }
}

Dataset* DataLink::dataset() const
{
    return m_source ? m_source->dataset() : nullptr;
}

// Returns true without a call to the dataset when it is already editing or inserting; otherwise
// only a source with AutoEdit on and a writable dataset lets Dataset::edit decide.
bool DataLink::edit()
{
    Dataset* ds = dataset();
    if (!ds || !ds->isActive()) {
        return false;
    }
    if (ds->state() == DatasetState::Edit || ds->state() == DatasetState::Insert) {
        return true;
    }
    if (!m_source->autoEdit() || ds->isReadOnly()) {
        return false;
    }
    return ds->edit();
}

// --- DataSource -----------------------------------------------------------------

DataSource::DataSource(Dataset* dataset)
{
    setDataset(dataset);
}

DataSource::~DataSource()
{
    setDataset(nullptr);
    // Clears each link's pointer to the dying source, so a link destroyed later finds no source
    // and skips removeLink.
    const auto links = m_links;
    for (DataLink* link : links) {
        link->m_source = nullptr;
    }
}

// Moves this source from the old dataset's source list to the new one's, then tells the views even
// when the new dataset is null.
void DataSource::setDataset(Dataset* dataset)
{
    if (m_dataset == dataset) {
        return;
    }
    if (m_dataset) {
        m_dataset->removeSource(this);
    }
    m_dataset = dataset;
    if (m_dataset) {
        m_dataset->addSource(this);
    }
    // Views and detail datasets pick up the new dataset's state and record.
    notifyStateChange();
    notifyDataChange(QString());
}

DatasetState DataSource::state() const
{
    return m_dataset ? m_dataset->state() : DatasetState::Inactive;
}

void DataSource::setEnabled(bool enabled)
{
    if (m_enabled == enabled) {
        return;
    }
    m_enabled = enabled;
    // Nothing was queued while disabled, so the views are given a full state and record
    // notification to catch up.
    if (m_enabled) {
        notifyStateChange();
        notifyDataChange(QString());
    }
}

void DataSource::addLink(DataLink* link)
{
    // A link is listed at most once, so it is told once per notification.
    if (!hasLink(link)) {
        m_links.push_back(link);
    }
}

void DataSource::removeLink(DataLink* link)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

bool DataSource::hasLink(DataLink* link) const
{
    return std::find(m_links.begin(), m_links.end(), link) != m_links.end();
}

// Master links come first so that detail datasets have followed their master before any view of
// the master reads them.
std::vector<DataLink*> DataSource::orderedLinks() const
{
    std::vector<DataLink*> links;
    links.reserve(m_links.size());
    for (DataLink* l : m_links) {
        if (l->isMasterLink()) {
            links.push_back(l);
        }
    }
    for (DataLink* l : m_links) {
        if (!l->isMasterLink()) {
            links.push_back(l);
        }
    }
    return links;
}

void DataSource::notifyDataChange(const QString& field, bool mastersOnly)
{
    if (!m_enabled) {
        return;
    }
    // A view may detach itself or others while being told.
    for (DataLink* link : orderedLinks()) {
        // A link detached by an earlier link's handler is skipped; a link added meanwhile waits
        // for the next notification.
        if (hasLink(link) && (!mastersOnly || link->isMasterLink())) {
            link->dataChanged(field);
        }
    }
    if (m_onDataChange && !mastersOnly) {
        // Copied so that a handler that replaces or clears itself does not destroy the function
        // while it runs.
        auto handler = m_onDataChange;
        handler(*this, field);
    }
}

void DataSource::notifyStateChange(bool mastersOnly)
{
    if (!m_enabled) {
        return;
    }
    for (DataLink* link : orderedLinks()) {
        if (hasLink(link) && (!mastersOnly || link->isMasterLink())) {
            link->stateChanged();
        }
    }
    if (m_onStateChange && !mastersOnly) {
        auto handler = m_onStateChange;
        handler(*this);
    }
}

void DataSource::notifyUpdateRecord()
{
    if (!m_enabled) {
        return;
    }
    for (DataLink* link : orderedLinks()) {
        if (hasLink(link)) {
            link->updateRecord();
        }
    }
    if (m_onUpdateData) {
        auto handler = m_onUpdateData;
        handler(*this);
    }
}

// Called by a dataset's destructor: only the pointer is dropped, without removeSource on a dataset
// that is going away.
void DataSource::datasetGone()
{
    m_dataset = nullptr;
    notifyStateChange();
}

} // namespace kiro::db
