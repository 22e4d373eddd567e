import "/static/js/empty-D1a2b3c4.js";
import "/static/js/empty-E5f6g7h8.js";
document.getElementById("app").textContent = "fixture ready";
