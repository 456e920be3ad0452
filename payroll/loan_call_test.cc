// Which host failures stop a payroll run: decided from the operation and the kind of failure,
// never from how the message is worded.
#include "payroll/loan_call.h"

#include <gtest/gtest.h>

namespace trelm::payroll {
namespace {

using refhost::FailureKind;
using refhost::HostFailure;
using refhost::HostOperation;

TEST(SpoilsTheCall, OnlyTheFailuresTheModuleHandlesLetTheRunGoOn) {
    const struct {
        HostOperation operation;
        FailureKind kind;
        bool trace_kept;
        bool spoils;
    } cases[] = {
        // The module shows a failed statement in its stop prompt and goes on with its default rate.
        {HostOperation::set_sql, FailureKind::statement_failed, true, false},
        {HostOperation::set_sql, FailureKind::bad_argument, true, false},
        // ...and its read then finds no result, as it expects.
        {HostOperation::read_next, FailureKind::no_result, true, false},
        {HostOperation::read_next, FailureKind::read_failed, true, true},
        {HostOperation::read_next, FailureKind::bad_argument, true, true},
        {HostOperation::set_sql, FailureKind::internal, true, true},
        // A trace line lost matters only when a trace is kept.
        {HostOperation::append, FailureKind::not_landed, false, false},
        {HostOperation::append, FailureKind::not_landed, true, true},
        {HostOperation::append, FailureKind::bad_argument, false, true},
        {HostOperation::rewrite, FailureKind::not_landed, false, true},
        {HostOperation::queue_add, FailureKind::not_landed, false, true},
        {HostOperation::balance, FailureKind::unanswered, false, true},
        {HostOperation::setting, FailureKind::internal, false, true},
        {HostOperation::stop_prompt, FailureKind::internal, false, true},
        {HostOperation::instance, FailureKind::bad_argument, false, true},
    };
    for (const auto& c : cases) {
        // The same text for every case: the words decide nothing.
        const HostFailure failure{c.operation, c.kind, "VSD_SetSQL on MNDC: SQL statement failed"};
        SCOPED_TRACE(std::to_string(static_cast<int>(c.operation)) + "/" + std::to_string(static_cast<int>(c.kind)) +
                     (c.trace_kept ? " trace kept" : ""));
        EXPECT_EQ(spoils_the_call(failure, c.trace_kept), c.spoils);
    }
}

} // namespace
} // namespace trelm::payroll
