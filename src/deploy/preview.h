// A preview ("Preview": true): what a synchronisation or a full upload would do, one line a step,
// from the two logs alone, and nothing sent to the server.
#pragma once

#include <vector>

#include "deploy/deployment.h"
#include "deploy/removal_plan.h"
#include "deploy/upload_plan.h"

namespace deploy {

// Prints the heading, a line for each step of `plan` (directories made with the remote prefix,
// files with their log paths: new or replaced where `fullUpload` is false, sent where it is true),
// a line for each of `removals`, and the summary with the counts and the bytes of the files, read
// from d.localReleasePath (a file that cannot be read counts nothing). Sends no request.
void PrintPreview(Deployment& d, const UploadPlan& plan, const std::vector<Removal>& removals,
                  bool fullUpload);

}  // namespace deploy
