-- Launch-analytics setting: this engine sends no launch analytics.

KestroLaunchAnalytics = {}

function KestroLaunchAnalytics.launchAnalytics()
	return "none"
end

return KestroLaunchAnalytics
