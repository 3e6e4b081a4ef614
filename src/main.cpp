#include "vistrel.h"

static exit_status run(const command_line &parsed)
{
	if (parsed.mode == MODE_FB_GET)
		return query_framebuffer();
	return run_virtual_screen(parsed.mode, parsed.requested);
}

// A script that reads our one line must never see success when that line
// was lost (a full disk, say). An earlier failure keeps its own status.
static exit_status check_output_written(exit_status status)
{
	if (status == STATUS_OK && !results_written()) {
		report_errno("write error");
		return STATUS_WRITE_FAILED;
	}
	return status;
}

int main(int argc, char **argv)
{
	prepare_standard_streams();
	command_line parsed = {MODE_SET, {0, 0}};
	if (!parse_command_line(argc, argv, &parsed)) {
		// The kernel allows an empty argument vector; the usage still goes out.
		const char *name = argc > 0 && argv[0] != nullptr ? argv[0] : "vistrel";
		report_usage(name);
		return STATUS_USAGE;
	}
	return check_output_written(run(parsed));
}
