// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A quantity's samples in a session as a plot source; the source keeps the session alive.

#include <memory>

#include "live/messagetypes.h"
#include "plot/series.h"
#include "session/session.h"

namespace channels {

class SeriesSource final : public plot::SampleSource {
  public:
    SeriesSource(std::shared_ptr<const session::Session> session, live::Quantity quantity)
        : m_session(std::move(session)), m_series(m_session->series(quantity)) {}
    [[nodiscard]] plot::Samples samples() const override {
        return {m_series.time, m_series.precise, m_series.values};
    }

  private:
    std::shared_ptr<const session::Session> m_session;
    session::SeriesView m_series;
};

}  // namespace channels
