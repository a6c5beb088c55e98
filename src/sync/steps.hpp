// The five Kingdee synchronisation steps. Each brings one organization table in line with its
// Kingdee list and reports only through the operation log (and a console line). Called on a
// fiber of the background loop (the schedule, the on-demand run); runs of one step wait for each
// other.
#pragma once

namespace synchronisation {

void GetOrgType();      // organization types -> administrative_organization_type
void JobClass();        // job classes -> job_class
void DutiesContrast();  // duties -> duties
void OrgAdmin();        // administrative units -> administrative_organization
void Position();        // positions -> position

}  // namespace synchronisation
