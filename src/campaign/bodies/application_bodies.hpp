#pragma once
// The bodies about the application itself: about box, options, language, network test, the
// check of one typed address. None reads the campaign.
#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/application_records.hpp"
#include "campaign/records/row_args.hpp"

namespace ruvarivedo::bodies {

// {version, build, os, webview, dataDir, logDir, userAgent}
Result<records::AppInfo> app_info(DocCallContext& ctx);
// {options, hasProxyPassword, logDir}
Result<records::OptionsReply> options_get(DocCallContext& ctx);
Result<records::OptionsReply> options_set(DocCallContext& ctx, records::OptionsSetArgs&& a);
// The language code now in force.
Result<std::string> i18n_set(DocCallContext& ctx, records::I18nSetArgs&& a);
Result<std::vector<records::DiagnosticRow>> network_diagnose(DocCallContext& ctx, records::NetworkDiagnoseArgs&& a);
Result<bool> email_valid(DocCallContext& ctx, records::Email&& a);

}  // namespace ruvarivedo::bodies
