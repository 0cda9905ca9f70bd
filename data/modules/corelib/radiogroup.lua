-- A radio group: at most one of its widgets is checked. The HTML layer makes one per radio
-- name of a document and destroys it with the document, so it is a widget itself.
UIRadioGroup = {}

function UIRadioGroup.create()
  local group = UIWidget.create()
  group:setVisible(false)
  group.radios = {}
  group.addWidget = UIRadioGroup.addWidget
  group.selectWidget = UIRadioGroup.selectWidget
  group.getSelectedWidget = function(self) return self.selected end
  return group
end

function UIRadioGroup.addWidget(group, widget)
  table.insert(group.radios, widget)
  widget.onClick = function(w)
    group:selectWidget(w)
    return true
  end
end

function UIRadioGroup.selectWidget(group, widget)
  for _, radio in ipairs(group.radios) do
    if not radio:isDestroyed() then radio:setChecked(radio == widget) end
  end
  group.selected = widget
end
