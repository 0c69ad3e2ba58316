-- The ios7 widget theme: the flat look. Every widget kind's frames in
-- widget_theme_ios7.png (named through widget_theme_ios7_sheet), its sizes, fonts
-- and colours: the entries every theme starts from, as they are.
return newWidgetTheme( ..., "ios7", false, {} )
