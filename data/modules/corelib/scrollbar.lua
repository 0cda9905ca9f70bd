-- The vertical scroll bar the HTML layer puts beside a widget whose overflow scrolls: it keeps
-- the step and the pixel mode, and scrolls its widget's content by its virtual offset.
UIScrollBar = {}

function UIScrollBar.create()
  local bar = UIWidget.create()
  bar.step = 1
  bar.pixelsScroll = false
  bar.value = 0
  bar.setStep = function(self, step) self.step = step end
  bar.setPixelsScroll = function(self, on) self.pixelsScroll = on end
  bar.setValue = function(self, value)
    self.value = math.max(0, value)
    if self.scrolled and not self.scrolled:isDestroyed() then
      self.scrolled:setVirtualOffset({ x = 0, y = self.value })
    end
  end
  bar.onMouseWheel = function(self, mousePos, direction)
    self:setValue(self.value + (direction == 1 and -self.step or self.step))
    return true
  end
  return bar
end

function UIWidget:setVerticalScrollBar(bar)
  bar.scrolled = self
  self.verticalScrollBar = bar
  self.onMouseWheel = function(w, mousePos, direction) return bar:onMouseWheel(mousePos, direction) end
end
