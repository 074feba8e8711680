#pragma once

#include "kit/core/OQLogger.h"
#include "platform/OQException.h"

#include <QString>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

namespace OQServiceCallDetail {
template <typename T> struct Answer {
    using type = std::optional<T>;
};
// A command that may already answer nothing keeps its own optional.
template <typename T> struct Answer<std::optional<T>> {
    using type = std::optional<T>;
};
}

// Runs one command on the service. A failure (the service gone, a refusal, no answer in time) is
// logged at error level the way every caller logs it, "<context> Exception name:<name> reason:<reason>",
// with the caller's place in the source, and answers nothing: an empty optional for a command with a
// result, false for one without. The operation that needed it is then abandoned by the caller.
//   oqServiceCall([&] { commands->verifyBackupPlan(planId); });
//   if (auto plans = oqServiceCall([&] { return commands->registeredBackupPlans(); })) ...
template <typename Call>
auto oqServiceCall(Call&& call, const QString& context = QStringLiteral("Exception caught."),
    const std::source_location where = std::source_location::current())
{
    using Result = std::invoke_result_t<Call>;
    try {
        if constexpr (std::is_void_v<Result>) {
            std::forward<Call>(call)();
            return true;
        } else {
            return typename OQServiceCallDetail::Answer<Result>::type(std::forward<Call>(call)());
        }
    } catch (const OQException& exception) {
        OQLoggerCfg::getLogger()->lineNumberError(
            int(where.line()), where.file_name(), where.function_name(), exception.logText(context));
        if constexpr (std::is_void_v<Result>)
            return false;
        else
            return typename OQServiceCallDetail::Answer<Result>::type();
    }
}
